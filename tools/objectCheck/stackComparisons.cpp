// A conditional jump's ways, where the stack pointer's walk follows numbers (docs/kernel-object.md,
// "Frame addresses as strided intervals"): what the flags it reads compared, read from their setter
// on a straight path, and on each way the registers compared narrowed to where the way's relation
// holds (with a number, with another register, a frame address with another of its epoch), those
// related to them alike; what they were compared with noted, the bounds a value growing round a
// loop is widened to.
#include "tools/objectCheck/stackWalk.h"

namespace objcheck {

namespace {

// What a conditional jump's way says of what it compares, the first against the second: equal or
// not, an unsigned order, a signed one.
enum class Relation : uint8_t {
    kNone,
    kEqual,
    kNotEqual,
    kBelow,
    kBelowOrEqual,
    kAbove,
    kAboveOrEqual,
    kLess,
    kLessOrEqual,
    kGreater,
    kGreaterOrEqual,
};
// Where the jump is taken: by its mnemonic; of an operation's result, its zero flag alone.
Relation relationOf(ZydisMnemonic mnemonic, const Comparison& comparison) {
    const bool withZero = comparison.second == kNoRegister && comparison.number == 0;
    switch (mnemonic) {
        case ZYDIS_MNEMONIC_JZ: return Relation::kEqual;
        case ZYDIS_MNEMONIC_JNZ: return Relation::kNotEqual;
        default: break;
    }
    if (comparison.zeroOnly) return Relation::kNone;
    switch (mnemonic) {
        case ZYDIS_MNEMONIC_JB: return Relation::kBelow;
        case ZYDIS_MNEMONIC_JNB: return Relation::kAboveOrEqual;
        case ZYDIS_MNEMONIC_JBE: return Relation::kBelowOrEqual;
        case ZYDIS_MNEMONIC_JNBE: return Relation::kAbove;
        case ZYDIS_MNEMONIC_JL: return Relation::kLess;
        case ZYDIS_MNEMONIC_JNL: return Relation::kGreaterOrEqual;
        case ZYDIS_MNEMONIC_JLE: return Relation::kLessOrEqual;
        case ZYDIS_MNEMONIC_JNLE: return Relation::kGreater;
        case ZYDIS_MNEMONIC_JS: return withZero ? Relation::kLess : Relation::kNone;
        case ZYDIS_MNEMONIC_JNS: return withZero ? Relation::kGreaterOrEqual : Relation::kNone;
        default: return Relation::kNone;
    }
}
// Where it does not hold.
Relation negated(Relation r) {
    switch (r) {
        case Relation::kEqual: return Relation::kNotEqual;
        case Relation::kNotEqual: return Relation::kEqual;
        case Relation::kBelow: return Relation::kAboveOrEqual;
        case Relation::kBelowOrEqual: return Relation::kAbove;
        case Relation::kAbove: return Relation::kBelowOrEqual;
        case Relation::kAboveOrEqual: return Relation::kBelow;
        case Relation::kLess: return Relation::kGreaterOrEqual;
        case Relation::kLessOrEqual: return Relation::kGreater;
        case Relation::kGreater: return Relation::kLessOrEqual;
        case Relation::kGreaterOrEqual: return Relation::kLess;
        case Relation::kNone: break;
    }
    return Relation::kNone;
}
// The second against the first.
Relation swapped(Relation r) {
    switch (r) {
        case Relation::kBelow: return Relation::kAbove;
        case Relation::kBelowOrEqual: return Relation::kAboveOrEqual;
        case Relation::kAbove: return Relation::kBelow;
        case Relation::kAboveOrEqual: return Relation::kBelowOrEqual;
        case Relation::kLess: return Relation::kGreater;
        case Relation::kLessOrEqual: return Relation::kGreaterOrEqual;
        case Relation::kGreater: return Relation::kLess;
        case Relation::kGreaterOrEqual: return Relation::kLessOrEqual;
        default: return r;
    }
}
bool isSigned(Relation r) {
    return r == Relation::kLess || r == Relation::kLessOrEqual || r == Relation::kGreater || r == Relation::kGreaterOrEqual;
}
bool isUnsigned(Relation r) {
    return r == Relation::kBelow || r == Relation::kBelowOrEqual || r == Relation::kAbove || r == Relation::kAboveOrEqual;
}
// An unsigned order as the signed one of numbers that are not negative.
Relation signedOf(Relation r) {
    switch (r) {
        case Relation::kBelow: return Relation::kLess;
        case Relation::kBelowOrEqual: return Relation::kLessOrEqual;
        case Relation::kAbove: return Relation::kGreater;
        case Relation::kAboveOrEqual: return Relation::kGreaterOrEqual;
        default: return r;
    }
}

// A number narrowed to where a signed order (or equality) with another holds; as it was where the
// walk cannot tell, or where none of it does (a way the walk does not tell is never taken).
Strided ordered(const Strided& a, Relation r, const Strided& b) {
    bool empty = false;
    Strided narrowed = a;
    switch (r) {
        case Relation::kEqual:
            narrowed = a.meet(b.low, b.high, empty);
            break;
        case Relation::kNotEqual:
            if (!b.exact()) return a;
            if (a.low == b.low)
                narrowed = a.meet(b.low + 1, Strided::kMost, empty);
            else if (a.high == b.low)
                narrowed = a.meet(Strided::kLeast, b.low - 1, empty);
            break;
        case Relation::kLess:
        case Relation::kLessOrEqual:
            if (!b.boundedAbove()) return a;
            narrowed = a.meet(Strided::kLeast, r == Relation::kLess ? b.high - 1 : b.high, empty);
            break;
        case Relation::kGreater:
        case Relation::kGreaterOrEqual:
            if (!b.boundedBelow()) return a;
            narrowed = a.meet(r == Relation::kGreater ? b.low + 1 : b.low, Strided::kMost, empty);
            break;
        default:
            return a;
    }
    return empty ? a : narrowed;
}

// A value narrowed to where the relation with another holds, at a comparison's width: numbers of
// that width; addresses of one epoch (an address below another lies deeper, at a larger offset).
Copy narrowedTo(const Copy& a, Relation r, const Copy& b, unsigned width) {
    if (r == Relation::kNone) return a;
    Copy made = a;
    if (a.frame() || b.frame()) {
        if (!a.frame() || !b.frame() || width != 64 || a.epoch != b.epoch || a.epoch == FrameSlot::kAnyEpoch ||
            a.elsewhere() || b.elsewhere() || a.rounding != 0 || b.rounding != 0)
            return a;
        Relation offsets = r;
        switch (signedOf(r)) {
            case Relation::kLess: offsets = Relation::kGreater; break;
            case Relation::kLessOrEqual: offsets = Relation::kGreaterOrEqual; break;
            case Relation::kGreater: offsets = Relation::kLess; break;
            case Relation::kGreaterOrEqual: offsets = Relation::kLessOrEqual; break;
            default: break;
        }
        made.setRange(ordered(a.range(), offsets, b.range()));
        return made;
    }
    const Strided& values = a.range();
    const Strided& other = b.range();
    if (width == 32) {
        // (Compared in 32 bits: numbers of 32 bits alone, as the low half holds them.)
        const int64_t most = isSigned(r) ? INT32_MAX : int64_t(UINT32_MAX);
        if (values.low < 0 || values.high > most || other.low < (isSigned(r) ? INT32_MIN : 0) || other.high > most)
            return a;
    }
    if (!isUnsigned(r)) {
        // (A number not bounded above, one the walk does not know among them, may have its sign bit
        // set: of either sign to a signed order or an equality.)
        const bool eitherSign = !values.boundedAbove() && r != Relation::kNotEqual;
        made.setRange(ordered(eitherSign ? Strided::any() : values, r, other));
    } else if (values.low >= 0 && other.low >= 0) {
        made.setRange(ordered(values, signedOf(r), other));
    } else if ((r == Relation::kBelow || r == Relation::kBelowOrEqual) && other.low >= 0 && other.boundedAbove()) {
        // (Below a number that is not negative, unsigned: a negative one is above any such.)
        bool empty = false;
        const Strided below = values.meet(0, r == Relation::kBelow ? other.high - 1 : other.high, empty);
        if (!empty) made.setRange(below);
    }
    return made;
}

// What the flags a conditional jump reads compare: the last instruction before it in the code that
// sets any, where no other path lands between (what may change flags between is what matters:
// moves, pushes, other conditional jumps change none), and neither register it compares is
// written after it.
const Comparison& StackWalk::comparisonAt(size_t branch) {
    Comparison& found = comparisons_[branch];
    if (compared_[branch]) return found;
    compared_[branch] = 1;
    uint16_t written = 0;
    for (size_t q = branch;;) {
        if (!flow_->follows(q) || flow_->landed(q)) return found;
        const Instruction& i = at(--q);
        if (i.setsFlags) {
            const Comparison c = comparisonOf(context_.code, sectionOf(q), i);
            if (c.first != kNoRegister && (written >> c.first & 1) == 0 &&
                (c.second == kNoRegister || (written >> c.second & 1) == 0))
                found = c;
            return found;
        }
        if (i.flow != Flow::kOther && i.flow != Flow::kConditional) return found;
        written = uint16_t(written | i.written);
    }
}

// A conditional jump's way: the registers it compares narrowed to where the way's relation holds
// (given back once the flow went on there: `back`); what they were compared with noted, where a
// value growing round a loop is widened to.
bool StackWalk::narrow(size_t from, size_t to, StackState& out, bool back) {
    if (!ranges_) return true;
    if (back) {
        // (In reverse: a register narrowed twice gets back what it held first.)
        for (auto it = narrowed_.rbegin(); it != narrowed_.rend(); ++it) out.registers[size_t(it->first)] = it->second;
        narrowed_.clear();
        if (comparedWas_) out.compared = *comparedWas_;
        comparedWas_.reset();
        return true;
    }
    narrowed_.clear();
    comparedWas_.reset();
    const Instruction& i = at(from);
    if (i.flow != Flow::kConditional || flow_->next(from)[0] == flow_->next(from)[1]) return true;
    const Comparison& c = comparisonAt(from);
    if (c.first == kNoRegister) return true;
    Relation r = relationOf(ZydisMnemonic(i.mnemonic), c);
    if (r == Relation::kNone) return true;
    if (flow_->next(from)[1] != to) r = negated(r);
    const Copy first = held(out, c.first);
    // The low bits compared with a number, in an unsigned order or for equality: bounded as the
    // order reads them, whatever the register's high bits are (a signed order reads their sign).
    if (c.width < 64 && c.second == kNoRegister && c.first != kStackPointer && !isSigned(r)) {
        const int64_t most = int64_t((uint64_t(1) << c.width) - 1);
        const StackState::LowBits& was = out.compared;
        const Strided bits = was.reg == c.first && was.width == c.width ? Strided::between(was.low, was.high)
                                                                        : bitsOf(first, c.width);
        const Strided low = narrowedTo(Copy::number(bits), r, Copy::number(Strided::exactly(c.number & most)), 64).range();
        if (low.low >= 0 && low.high <= most && (low.low != bits.low || low.high != bits.high)) {
            comparedWas_ = was;
            out.compared = {c.first, c.width, low.low, low.high};
        }
    }
    // (Of 8 or 16 bits: their low bits alone.)
    if (c.width < 32) return true;
    Copy second;
    if (c.second != kNoRegister) {
        second = held(out, c.second);
    } else {
        // (An immediate compared in 32 bits: as the order reads its 32 bits.)
        const int64_t number = c.width == 64 ? c.number : isSigned(r) ? int64_t(int32_t(c.number)) : int64_t(uint64_t(c.number) & UINT32_MAX);
        second = Copy::number(Strided::exactly(number));
    }
    // (Of one value alone: a value compared with another that grows round the loop is no bound.)
    auto noteBound = [&](int reg, const Copy& value) {
        if (reg == kNoRegister || !value.range().exact() || value.range().low <= Strided::kLeast || value.range().low >= Strided::kMost)
            return;
        if (value.frame() && (!value.known() || value.rounding != 0)) return;
        const Bound bound{reg, value.frame(), value.frame() ? value.epoch : 0, value.range().low};
        if (bounds_.size() < kRememberedCopies * 4 && std::find(bounds_.begin(), bounds_.end(), bound) == bounds_.end())
            bounds_.push_back(bound);
    };
    noteBound(c.first, second);
    noteBound(c.second, first);
    // (Narrowed, a register keeps its relation.)
    auto related = [](Copy narrowed, const Copy& was) {
        narrowed.sameAs = was.sameAs;
        narrowed.scale = was.scale;
        narrowed.plus = was.plus;
        return narrowed;
    };
    if (c.first != kStackPointer) {
        const Copy narrowed = related(narrowedTo(first, r, second, c.width), first);
        if (narrowed != first) {
            narrowed_.push_back({c.first, first});
            out.registers[size_t(c.first)] = narrowed;
        }
    }
    if (c.second != kNoRegister && c.second != kStackPointer && c.second != c.first) {
        const Copy narrowed = related(narrowedTo(second, swapped(r), first, c.width), second);
        if (narrowed != second) {
            narrowed_.push_back({c.second, second});
            out.registers[size_t(c.second)] = narrowed;
        }
    }
    // The registers related to a compared one, narrowed alike.
    const size_t compared = narrowed_.size();
    for (size_t n = 0; n < compared; ++n) {
        const int reg = narrowed_[n].first;
        for (int other = 0; other < kRegisters; ++other) {
            if (other == reg) continue;
            const Copy was = out.registers[size_t(other)];
            Copy made = was;
            if (was.sameAs == reg)
                made = relatedTo(was, out.registers[size_t(reg)]);
            else if (out.registers[size_t(reg)].sameAs == other)
                made = relatingTo(was, out.registers[size_t(reg)]);
            if (made == was) continue;
            narrowed_.push_back({other, was});
            out.registers[size_t(other)] = made;
        }
    }
    return true;
}

}  // namespace

}  // namespace objcheck
