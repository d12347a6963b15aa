// The text files the judge reads beside an object (a kernel's exports, the compiler's stack
// figures), a line at a time with a bound: a file given by mistake, a long run of bytes without a
// line's end, is refused at the bound in the memory of one line, never held whole.
#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <string>

namespace objcheck {

// The longest line read, its end not counted: far above any line of a Module.symvers or of the
// compiler's figures (a C++ name of a few kilobytes at most).
constexpr size_t kLongestLine = size_t(1) << 20;

class LineReader {
public:
    explicit LineReader(std::istream& text) : text_(text) {}
    // The next line, without its end, into line; false at the end of the text, where the reading
    // fails (the stream's bad()) or where a line is longer than kLongestLine (tooLong()).
    bool next(std::string& line);
    // The lines read, the one found too long among them.
    size_t number() const { return number_; }
    bool tooLong() const { return tooLong_; }
    // Why the reading stopped at the line found too long: its number and the bound.
    std::string tooLongWhy() const;

private:
    std::istream& text_;
    // The bound and the terminating NUL the stream writes; uninitialised until a line fills it.
    std::unique_ptr<char[]> buffer_;
    size_t number_ = 0;
    bool tooLong_ = false;
};

}  // namespace objcheck
