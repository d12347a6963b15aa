// Which argument registers a function's declaration lets it write through, derived by the compiler
// from the function's type as the x86-64 calling convention passes its arguments: a parameter that
// is a pointer or a reference to an object that is not const, in the integer argument register
// it takes (%rdi, %rsi, %rdx, %rcx, %r8, %r9 in order, a bit each from bit 0). A parameter the
// convention passes on the stack (past the sixth register) is not in a register: that the function
// may write through one is said apart (`stack`), and so is a variadic function's (whatever its
// unnamed arguments are, in the registers left and on the stack). A structure or union passed or
// returned by value stops the build: its registers are not derived here (the kernel layer's
// declarations, C's, have none).
//
// Of each register written through, how many bytes the function writes there: the size of the type
// the declaration points to (none known for void or a type the declaration leaves incomplete); or,
// where the declaration names a count of bytes for that pointer (`counted`, `count`: parameters by
// position, -1 for none), as many as the register of the count holds.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace objcheck {

constexpr unsigned kArgumentRegisterCount = 6;

struct WrittenArguments {
    uint8_t registers = 0;  // bit n: the nth integer argument register
    bool stack = false;     // an argument passed on the stack
    // The bytes written through each register, by the declared type (0: not known).
    std::array<uint32_t, kArgumentRegisterCount> bytes{};
    // The register written through by a count of bytes, and the register of the count (-1: none).
    int8_t counted = -1, countIn = -1;
};

namespace arguments {

template <typename T>
struct Tag {
    using type = T;
};

// The integer registers a parameter of type T takes: one for a reference (an address), none for
// floating point (a vector register, or the stack for long double), two for a 128-bit integer.
template <typename T>
constexpr unsigned registersOf() {
    using U = std::remove_cv_t<T>;
    static_assert(!std::is_class_v<U> && !std::is_union_v<U>, "a structure or union passed by value");
    if constexpr (std::is_reference_v<U>)
        return 1;
    else if constexpr (std::is_floating_point_v<U>)
        return 0;
    else
        return sizeof(U) > 8 ? 2 : 1;
}

// Whether a function may write through a parameter of type T: a pointer or a reference to an object
// (not a function) that is not const: one whose address converts to a pointer to volatile void.
// (Asked of the pointer, not of the type it points to, which may carry attributes a template
// argument drops: va_list's __va_list_tag.)
template <typename T>
constexpr bool writable() {
    if constexpr (std::is_pointer_v<T>)
        return std::is_convertible_v<T, volatile void*>;
    else if constexpr (std::is_reference_v<T>)
        return std::is_convertible_v<std::add_pointer_t<std::remove_reference_t<T>>, volatile void*>;
    else
        return false;
}

// The bytes a write through a parameter of type T (one writable()) covers: its pointee's size, 0
// where the declaration does not say (void, an incomplete type). (Asked of the pointer
// dereferenced, not of the type it points to, as writable() is.)
template <typename P, typename = void>
struct PointeeBytes : std::integral_constant<uint32_t, 0> {};
template <typename P>
struct PointeeBytes<P, std::void_t<decltype(sizeof(*std::declval<P>()))>>
    : std::integral_constant<uint32_t, uint32_t(sizeof(*std::declval<P>()))> {};
template <typename T>
constexpr uint32_t pointeeBytes() {
    using Pointer = std::conditional_t<std::is_reference_v<T>, std::add_pointer_t<std::remove_reference_t<T>>, T>;
    return PointeeBytes<Pointer>::value;
}

template <typename Return, bool variadic, typename... Parameters>
constexpr WrittenArguments assign(int countedParameter, int countParameter) {
    static_assert(!std::is_class_v<Return> && !std::is_union_v<Return>, "a structure or union returned by value");
    WrittenArguments written;
    unsigned next = 0;
    int parameter = 0;
    int8_t countedIn = -1;
    auto one = [&](auto tag) {
        using T = typename decltype(tag)::type;
        constexpr unsigned count = registersOf<T>();
        // An argument that does not fit the registers left goes on the stack whole.
        if (count > 0 && next + count <= kArgumentRegisterCount) {
            if (writable<T>()) {
                written.registers = uint8_t(written.registers | 1u << next);
                written.bytes[next] = pointeeBytes<T>();
            }
            if (parameter == countedParameter && writable<T>()) countedIn = int8_t(next);
            if (parameter == countParameter && count == 1 && std::is_integral_v<T>) written.countIn = int8_t(next);
            next += count;
        } else if (writable<T>()) {
            written.stack = true;
        }
        ++parameter;
    };
    (one(Tag<Parameters>{}), ...);
    (void)one;  // (no parameters)
    if (variadic) {
        for (; next < kArgumentRegisterCount; ++next) written.registers = uint8_t(written.registers | 1u << next);
        written.stack = true;
    }
    // Both in registers, or neither.
    if (countedIn >= 0 && written.countIn >= 0)
        written.counted = countedIn;
    else
        written.countIn = -1;
    return written;
}

template <typename Function>
struct Signature;
template <typename R, typename... P>
struct Signature<R(P...)> {
    static constexpr WrittenArguments written(int counted, int count) { return assign<R, false, P...>(counted, count); }
};
template <typename R, typename... P>
struct Signature<R(P..., ...)> {
    static constexpr WrittenArguments written(int counted, int count) { return assign<R, true, P...>(counted, count); }
};
template <typename R, typename... P>
struct Signature<R(P...) noexcept> : Signature<R(P...)> {};
template <typename R, typename... P>
struct Signature<R(P..., ...) noexcept> : Signature<R(P..., ...)> {};

}  // namespace arguments

// What a function of type Function (decltype of its declaration) may write through; `counted`
// and `count`, parameters by position (-1: none), a pointer and the count of bytes written through it.
template <typename Function>
constexpr WrittenArguments writtenArguments(int counted = -1, int count = -1) {
    return arguments::Signature<Function>::written(counted, count);
}

}  // namespace objcheck
