// Objects made at test time for the object judge's tests: assembled, or compiled under the kernel's
// code generation with the compiler's stack-usage figures beside them, in a folder of their own,
// and judged by one family of checks as kzvorn-objcheck judges them.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/objectCheck/checks.h"

namespace compiled {

enum class Tool {
    kAssembler,  // as
    kGcc,        // g++ as the driver's kernel object is compiled, GCC's figures (.ci)
    kGnuC,       // gcc, for what only GNU C has (nested functions)
    kClang,      // clang++ as the driver's kernel object is compiled, clang's figures (.su)
};

// The x86-64 code generation of kernel code that shapes the stack (build-plain's kernel object is
// compiled with these among the kernel's own).
inline const char* flags(Tool tool) {
    switch (tool) {
        case Tool::kAssembler:
            return "";
        case Tool::kGcc:
        case Tool::kGnuC:
            return "-O2 -fno-pie -fno-pic -fno-stack-protector -fno-asynchronous-unwind-tables -mcmodel=kernel "
                   "-mno-red-zone -mno-sse -mno-mmx -mno-80387 -ffreestanding -mpreferred-stack-boundary=3 "
                   "-mindirect-branch=thunk-extern -mfunction-return=thunk-extern -fno-jump-tables "
                   "-fcallgraph-info=su";
        case Tool::kClang:
            return "-O2 -fno-pie -fno-pic -fno-stack-protector -fno-asynchronous-unwind-tables -mcmodel=kernel "
                   "-mno-red-zone -mno-sse -mno-mmx -mno-80387 -ffreestanding -mstack-alignment=8 "
                   "-mretpoline-external-thunk -fno-jump-tables -fstack-usage";
    }
    return "";
}

// A folder of its own, removed with what it holds.
class Folder {
public:
    Folder() {
        const char* top = std::getenv("TMPDIR");
        std::string name = std::string(top != nullptr && *top != '\0' ? top : "/tmp") + "/kzobjcheck.XXXXXX";
        if (::mkdtemp(&name[0]) != nullptr) path_ = name;
    }
    ~Folder() {
        if (!path_.empty()) (void)std::system(("rm -rf '" + path_ + "'").c_str());
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    std::string path(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& text) const { std::ofstream(path(name)) << text; }

    // NAME.o from the source (its figures beside it, as NAME.ci or NAME.su); empty when it was
    // made, else what the tool said.
    std::string build(const std::string& name, const std::string& source, Tool tool) const {
        const char* suffix = tool == Tool::kAssembler ? ".s" : tool == Tool::kGnuC ? ".c" : ".cc";
        write(name + suffix, source);
        std::string command = tool == Tool::kAssembler ? "as"
                              : tool == Tool::kGnuC    ? "gcc -c"
                              : tool == Tool::kGcc     ? "g++ -std=c++17 -fno-exceptions -fno-rtti -c"
                                                       : "clang++ -std=c++17 -fno-exceptions -fno-rtti -c";
        command += std::string(" ") + flags(tool) + " -o '" + path(name + ".o") + "' '" + path(name + suffix) +
                   "' >'" + path(name + ".log") + "' 2>&1";
        // The compilers write their figures beside the object (GCC from the object's name).
        const int status = std::system(("cd '" + path_ + "' && " + command).c_str());
        if (status == 0) return "";
        std::ifstream log(path(name + ".log"));
        std::stringstream text;
        text << log.rdbuf();
        return "exit " + std::to_string(status) + ": " + text.str();
    }

private:
    std::string path_;
};

// What one family of checks found in an object.
struct Judged {
    std::string why;  // why the object could not be read, else empty
    objcheck::Findings findings;
    objcheck::Summary summary;

    std::vector<std::string> of(objcheck::Kind kind) const {
        std::vector<std::string> details;
        for (const objcheck::Finding* finding : findings.of(kind)) details.push_back(finding->detail);
        return details;
    }
};

inline Judged judge(const std::string& object, const std::string& figures, void (*family)(objcheck::Context&)) {
    Judged judged;
    objcheck::Object read;
    if (!read.read(object, judged.why)) return judged;
    const objcheck::Code code(read);
    objcheck::Context context{read, code, figures, nullptr, judged.findings, judged.summary};
    family(context);
    return judged;
}

}  // namespace compiled
