#include "tools/objectCheck/lines.h"

#include "tools/objectCheck/elfObject.h"

namespace objcheck {

bool LineReader::next(std::string& line) {
    if (tooLong_ || !text_.good()) return false;
    if (!buffer_) buffer_.reset(new char[kLongestLine + 1]);
    // Stops at the line's end (taken, not stored), at the text's end, or with kLongestLine bytes
    // stored and another that is no line's end (failbit): a line at the bound is read whole.
    text_.getline(buffer_.get(), std::streamsize(kLongestLine + 1));
    size_t length = size_t(text_.gcount());
    if (text_.fail()) {
        // Nothing left, or no reading at all; else the bound reached.
        if (text_.bad() || text_.eof()) return false;
        ++number_;
        tooLong_ = true;
        return false;
    }
    if (!text_.eof()) --length;
    ++number_;
    line.assign(buffer_.get(), length);
    return true;
}

std::string LineReader::tooLongWhy() const {
    return "line " + grouped(number_) + " is longer than " + grouped(kLongestLine) + " bytes, the longest line read";
}

}  // namespace objcheck
