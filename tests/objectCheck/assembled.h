// An object for the judge's tests, assembled at test time from GNU assembler source (AT&T syntax)
// in a folder of its own, read back as the judge reads one, with its code decoded.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tools/objectCheck/checks.h"

namespace objcheck::assembled {

class Assembled {
public:
    // ok() tells whether it assembled and read; why() what went wrong if not.
    explicit Assembled(const std::string& source) {
        std::string folder = ::testing::TempDir() + "kzobjcheck-XXXXXX";
        if (mkdtemp(folder.data()) == nullptr) {
            why_ = "no folder for the object";
            return;
        }
        folder_ = folder;
        std::ofstream(folder_ + "/code.s") << source << "\n";
        const std::string command =
            "as --64 -o '" + folder_ + "/code.o' '" + folder_ + "/code.s' 2>'" + folder_ + "/errors'";
        if (std::system(command.c_str()) != 0) {
            std::ostringstream errors;
            errors << std::ifstream(folder_ + "/errors").rdbuf();
            why_ = "as: " + errors.str();
            return;
        }
        if (!object_.read(folder_ + "/code.o", why_)) return;
        code_ = std::make_unique<Code>(object_);
    }
    ~Assembled() {
        if (folder_.empty()) return;
        for (const char* file : {"/code.s", "/code.o", "/errors"}) std::remove((folder_ + file).c_str());
        rmdir(folder_.c_str());
    }
    Assembled(const Assembled&) = delete;
    Assembled& operator=(const Assembled&) = delete;

    bool ok() const { return code_ != nullptr; }
    const std::string& why() const { return why_; }
    const Object& object() const { return object_; }
    const Code& code() const { return *code_; }

    // What a check finds in it.
    Findings check(void (*family)(Context&)) const {
        Findings findings;
        Summary summary;
        Context context{object_, *code_, "", nullptr, findings, summary};
        family(context);
        return findings;
    }

private:
    std::string folder_, why_;
    Object object_;
    std::unique_ptr<Code> code_;
};

// A function of its own per body, named PREFIX and its index ("kzCase3"): FUNC symbols with
// their sizes, as the compiler writes them.
inline std::string functions(const std::string& prefix, const std::vector<std::string>& bodies) {
    std::string source = ".text\n";
    for (size_t i = 0; i < bodies.size(); ++i) {
        const std::string name = prefix + std::to_string(i);
        source += ".type " + name + ", @function\n" + name + ":\n" + bodies[i] + "\n.size " + name + ", .-" + name + "\n";
    }
    return source;
}

}  // namespace objcheck::assembled
