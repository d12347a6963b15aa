# Writes the list of the kernel layer's functions that the judge allows the driver to call
# (kKernelLayerFunctions), from the kernel layer's headers: every declaration
#   KZKAL_EXTERN_C TYPE nKZKAL<number>_<name>(PARAMETERS);
# (over as many lines as it takes). Whatever else could name a function of the kernel layer stops
# the build, naming the header and what it holds: another form of declaration with C linkage, an
# nKZKAL... name called or declared outside one (without C linkage a call would name a mangled
# symbol), a name declared twice, and headers that declare no function at all. The list it writes
# includes the headers and asserts that each name is a function the compiler reads there, so that
# a declaration the preprocessor leaves out is not listed; the compiler derives from each
# declaration the argument registers the function may write through and how many bytes
# (arguments.h). A count of bytes written is named as the kernel layer's headers name it: a
# parameter `size` after a pointer `destination` or `buffer` (`char* buffer, size_t size`).
#
#   cmake -DHEADERS=a;b;... -DOUTPUT=file -P kernelLayerFunctions.cmake
cmake_minimum_required(VERSION 3.20)

set(name_pattern "nKZKAL[0-9]+_[A-Za-z_][A-Za-z0-9_]*")
set(names "")
set(includes "")
set(rows "")
set(checks "")
list(SORT HEADERS)
foreach(header ${HEADERS})
    get_filename_component(file ${header} NAME)
    get_filename_component(folder ${header} DIRECTORY)
    get_filename_component(folder ${folder} NAME)
    string(APPEND includes "#include \"${folder}/${file}\"\n")
    file(READ ${header} text)
    # Line comments, then block comments, then the preprocessor's lines (the macro's own
    # definition among them) are no declarations.
    string(REGEX REPLACE "//[^\n]*" "" text "${text}")
    while(TRUE)
        string(FIND "${text}" "/*" open)
        if(open EQUAL -1)
            break()
        endif()
        string(SUBSTRING "${text}" 0 ${open} before)
        string(SUBSTRING "${text}" ${open} -1 rest)
        string(FIND "${rest}" "*/" close)
        if(close EQUAL -1)
            message(FATAL_ERROR "${header}: a comment that does not end")
        endif()
        math(EXPR close "${close} + 2")
        string(SUBSTRING "${rest}" ${close} -1 rest)
        set(text "${before} ${rest}")
    endwhile()
    string(REGEX REPLACE "(^|\n)[ \t]*#([^\n]*\\\\\n)*[^\n]*" "\n" text "${text}")
    # One line, without the brackets that would keep CMake from parting the list of declarations.
    string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
    string(REPLACE "[" " " text "${text}")
    string(REPLACE "]" " " text "${text}")
    string(REGEX MATCHALL "KZKAL_EXTERN_C[^;{}]*" declarations "${text}")
    foreach(declaration ${declarations})
        if(NOT declaration MATCHES "^KZKAL_EXTERN_C [^(]*[^A-Za-z0-9_](${name_pattern}) ?\\(")
            message(FATAL_ERROR "${header}: a declaration with C linkage that is no kernel-layer function "
                "(KZKAL_EXTERN_C TYPE nKZKAL<number>_NAME(PARAMETERS);): ${declaration}")
        endif()
        set(name ${CMAKE_MATCH_1})
        if(name IN_LIST names)
            message(FATAL_ERROR "${header}: ${name} is declared twice (first in ${declared_${name}})")
        endif()
        list(APPEND names ${name})
        set(declared_${name} ${file})
        # The parameters by position, each by its last word (what lies in parentheses inside them,
        # a function pointer's own parameters, dropped).
        string(REGEX REPLACE "^[^(]*\\((.*)\\)[^)]*$" "\\1" parameters "${declaration}")
        while(parameters MATCHES "\\([^()]*\\)")
            string(REGEX REPLACE "\\([^()]*\\)" "" parameters "${parameters}")
        endwhile()
        string(REPLACE "," ";" parameters "${parameters}")
        set(counted -1)
        set(count -1)
        set(position 0)
        foreach(parameter ${parameters})
            if(parameter MATCHES "\\*[ ]*(destination|buffer)[ ]*$" AND counted EQUAL -1)
                set(counted ${position})
            elseif(parameter MATCHES "[^A-Za-z0-9_]size[ ]*$" AND NOT counted EQUAL -1 AND count EQUAL -1)
                set(count ${position})
            endif()
            math(EXPR position "${position} + 1")
        endforeach()
        if(count EQUAL -1)
            set(counted -1)
        endif()
        set(sized "")
        if(NOT count EQUAL -1)
            set(sized "${counted}, ${count}")
        endif()
        string(APPEND rows "    {\"${name}\", writtenArguments<decltype(::${name})>(${sized})},  // ${file}\n")
        string(APPEND checks "static_assert(std::is_function<decltype(::${name})>::value, \"${name}\");\n")
        string(REPLACE "${declaration}" "" text "${text}")
    endforeach()
    # What is left names no kernel-layer function with parentheses after it.
    if(text MATCHES "(${name_pattern}) ?\\(")
        message(FATAL_ERROR "${header}: ${CMAKE_MATCH_1} outside a declaration KZKAL_EXTERN_C TYPE NAME(PARAMETERS);, "
            "as a function without C linkage or in another form the kernel layer's list is not read from")
    endif()
endforeach()
if(names STREQUAL "")
    message(FATAL_ERROR "the kernel layer's headers declare no function: ${HEADERS}")
endif()

set(text "// Generated by tools/objectCheck/kernelLayerFunctions.cmake from the kernel layer's headers; do not edit.
#include <type_traits>

#include \"tools/objectCheck/allowed.h\"

${includes}
namespace objcheck {

const KernelLayerFunction kKernelLayerFunctions[] = {
${rows}};
const size_t kKernelLayerFunctionCount = sizeof kKernelLayerFunctions / sizeof kKernelLayerFunctions[0];

}  // namespace objcheck

${checks}")
# Written only when it changes, so that the judge is not rebuilt for nothing.
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${text}" @ONLY)
