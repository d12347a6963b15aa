#include "tools/objectCheck/elfObject.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "tools/objectCheck/elfNames.h"
#include "tools/objectCheck/findings.h"

namespace objcheck {

bool Section::loaded() const { return (flags & SHF_ALLOC) != 0; }
bool Section::executable() const { return (flags & SHF_EXECINSTR) != 0; }
bool Section::writable() const { return (flags & SHF_WRITE) != 0; }

bool Symbol::undefined() const { return section == 0 && reserved == SHN_UNDEF; }
bool Symbol::inSection() const { return section != 0; }
bool Symbol::absolute() const { return section == 0 && reserved == SHN_ABS; }
bool Symbol::common() const { return section == 0 && (reserved == SHN_COMMON || reserved == kShnX86_64LargeCommon); }

namespace {

// Larger than any object a module is linked from; a file beyond it is refused before it is read.
constexpr uint64_t kLargestFile = uint64_t(4) << 30;

struct ElfCloser {
    void operator()(Elf* elf) const { elf_end(elf); }
};

constexpr const char* kNotRegular = "not a regular file";

// Why a file could not be opened, as the checks name it.
std::string unopened(int error) {
    if (error == ENOENT) return "no such file";
    if (error == EACCES) return "not readable";
    return std::strerror(error);
}

// Reads bytes [from, from + size) of the file into the same place of the image; false with why
// when the file ends before them (shrunk since it was measured) or cannot be read.
bool readPart(int fd, uint8_t* image, uint64_t from, uint64_t size, std::string& why) {
    for (uint64_t done = 0; done < size;) {
        const ssize_t got = ::pread(fd, image + from + done, size - done, off_t(from + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            why = got < 0 ? std::strerror(errno) : "shorter than it was a moment ago";
            return false;
        }
        done += uint64_t(got);
    }
    return true;
}

// The parts of a file of `size` bytes the checks read, as (offset, size): its header, its section
// header table and the sections the checks look into (those loaded, the symbol and string tables,
// the groups, the relocations of loaded sections). The rest (the debugging information and its relocations,
// most of a kernel object) is left unread, and its memory untouched. A header out of the ordinary
// (another class, a table beyond the file, a section's bytes beyond it) asks for the whole file,
// which the reading of the image then judges.
std::vector<std::pair<uint64_t, uint64_t>> partsRead(int fd, uint8_t* image, uint64_t size, std::string& why) {
    const std::vector<std::pair<uint64_t, uint64_t>> whole = {{0, size}};
    Elf64_Ehdr header;
    if (size < sizeof header || !readPart(fd, image, 0, sizeof header, why)) return whole;
    std::memcpy(&header, image, sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shoff == 0 ||
        header.e_shoff > size - sizeof(Elf64_Shdr))
        return whole;
    // Extended numbering: the count and the names' section in section 0's header.
    Elf64_Shdr first;
    if (!readPart(fd, image, header.e_shoff, sizeof first, why)) return whole;
    std::memcpy(&first, image + header.e_shoff, sizeof first);
    const uint64_t count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
    const uint64_t names = header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : first.sh_link;
    if (count == 0 || count > (size - header.e_shoff) / sizeof(Elf64_Shdr)) return whole;
    const uint64_t tableSize = count * sizeof(Elf64_Shdr);
    if (!readPart(fd, image, header.e_shoff, tableSize, why)) return whole;
    std::vector<Elf64_Shdr> table(count);
    std::memcpy(table.data(), image + header.e_shoff, tableSize);
    std::vector<std::pair<uint64_t, uint64_t>> parts = {{0, sizeof header}, {header.e_shoff, tableSize}};
    for (uint64_t i = 0; i < count; ++i) {
        const Elf64_Shdr& section = table[i];
        if (section.sh_type == SHT_NOBITS || section.sh_size == 0) continue;
        const bool relocations = section.sh_type == SHT_RELA || section.sh_type == SHT_REL;
        const bool read = (section.sh_flags & SHF_ALLOC) != 0 || section.sh_type == SHT_SYMTAB ||
                          section.sh_type == SHT_SYMTAB_SHNDX || section.sh_type == SHT_STRTAB ||
                          section.sh_type == SHT_GROUP || i == names ||
                          (relocations && (section.sh_info >= count || (table[section.sh_info].sh_flags & SHF_ALLOC) != 0));
        if (!read) continue;
        if (section.sh_offset > size || section.sh_size > size - section.sh_offset) return whole;
        parts.push_back({section.sh_offset, section.sh_size});
    }
    return parts;
}

// The file's bytes, read into fresh anonymous memory (not a zero-filled buffer, whose every page
// would be faulted in and cleared twice). Read, not mapped: a mapped file that another process
// shrinks faults at the next touch of its lost pages, where a read one is refused as shorter than
// it was. Only the parts the checks read are read (partsRead): the rest reads as zero, its pages
// never touched (in small pages: a huge one would be cleared whole for the few bytes read of it).
template <typename Buffer>
bool readFile(const std::string& path, Buffer& bytes, std::string& why) {
    struct Descriptor {
        int fd;
        ~Descriptor() {
            if (fd >= 0) ::close(fd);
        }
    } file{-1};
    why = noRegularFile(path);
    if (!why.empty()) return false;
    // Once more as opened: the path may name another file by now.
    struct stat status;
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0) {
        why = unopened(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        why = kNotRegular;
        return false;
    }
    if (uint64_t(status.st_size) > kLargestFile) {
        why = "larger than 4 GiB";
        return false;
    }
    const size_t size = size_t(status.st_size);
    if (size == 0) return true;
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        why = std::strerror(errno);
        return false;
    }
    bytes = Buffer(static_cast<uint8_t*>(memory), {size});
    for (const auto& [from, length] : partsRead(file.fd, bytes.get(), size, why)) {
        if (!why.empty() || !readPart(file.fd, bytes.get(), from, length, why)) return false;
    }
    return true;
}

}  // namespace

std::string noRegularFile(const std::string& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return unopened(errno);
    return S_ISREG(status.st_mode) ? "" : kNotRegular;
}

void Object::Unmapper::operator()(uint8_t* bytes) const { ::munmap(bytes, size); }

bool Object::read(const std::string& name, std::string& why) {
    path = name;
    given_.clear();
    file_.reset();
    if (!readFile(name, file_, why)) return false;
    image_ = file_.get();
    imageSize_ = file_ ? file_.get_deleter().size : 0;
    return readImage(why);
}

bool Object::readBytes(std::vector<uint8_t> bytes, const std::string& name, std::string& why) {
    path = name;
    file_.reset();
    given_ = std::move(bytes);
    image_ = given_.data();
    imageSize_ = given_.size();
    return readImage(why);
}

bool Object::readImage(std::string& why) {
    sections.clear();
    symbols.clear();
    relocations.clear();
    const char* kNotAnObject = "not a 64-bit ELF relocatable object (.o)";
    if (imageSize_ == 0) {
        why = "an empty file";
        return false;
    }
    if (imageSize_ < EI_NIDENT || std::memcmp(image_, ELFMAG, SELFMAG) != 0 || image_[EI_CLASS] != ELFCLASS64) {
        why = kNotAnObject;
        return false;
    }
    elf_version(EV_CURRENT);
    std::unique_ptr<Elf, ElfCloser> elf(elf_memory(reinterpret_cast<char*>(image_), imageSize_));
    GElf_Ehdr header;
    if (!elf || elf_kind(elf.get()) != ELF_K_ELF || gelf_getehdr(elf.get(), &header) == nullptr ||
        header.e_type != ET_REL) {
        why = kNotAnObject;
        return false;
    }
    if (header.e_machine != EM_X86_64 || image_[EI_DATA] != ELFDATA2LSB) {
        why = "an object for another machine than x86-64 (e_machine " + std::to_string(header.e_machine) +
              (image_[EI_DATA] != ELFDATA2LSB ? ", not little-endian" : "") + ")";
        return false;
    }
    auto damaged = [&](const std::string& what) {
        why = "damaged: " + oneLine(what);
        return false;
    };
    // What ld refuses of the headers (it reads them by the sizes x86-64 gives them), and what the
    // module loader reads wrong, is refused here, so that no check judges an object that cannot
    // be linked as it reads.
    if (header.e_shoff != 0 && header.e_shentsize != sizeof(Elf64_Shdr))
        return damaged("section headers of " + std::to_string(header.e_shentsize) + " bytes, not " +
                       std::to_string(sizeof(Elf64_Shdr)));
    size_t count = 0, names = 0;
    if (elf_getshdrnum(elf.get(), &count) != 0 || elf_getshdrstrndx(elf.get(), &names) != 0)
        return damaged(elf_errmsg(-1));
    if (count == 0) return damaged("no section headers");
    if (count == 1) return damaged("no section but the null one");
    GElf_Shdr namesHeader;
    if (names == SHN_UNDEF || names >= count || gelf_getshdr(elf_getscn(elf.get(), names), &namesHeader) == nullptr ||
        namesHeader.sh_type != SHT_STRTAB)
        return damaged("the section names' index (" + std::to_string(names) + ") names no string table");

    sections.assign(count, Section{});
    relocations.assign(count, {});
    // The relocation section that applies to each section (0: none yet).
    std::vector<size_t> relocationSection(count, 0);
    std::vector<Elf_Scn*> scns(count, nullptr);
    for (size_t i = 0; i < count; ++i) {
        Elf_Scn* scn = elf_getscn(elf.get(), i);
        GElf_Shdr shdr;
        if (scn == nullptr || gelf_getshdr(scn, &shdr) == nullptr) return damaged("section " + std::to_string(i));
        scns[i] = scn;
        Section& section = sections[i];
        section.index = i;
        section.type = shdr.sh_type;
        section.flags = shdr.sh_flags;
        section.size = shdr.sh_size;
        section.align = shdr.sh_addralign;
        section.link = shdr.sh_link;
        section.info = shdr.sh_info;
        if (i == 0) {
            // All zero, but the count of sections and the section names' index where the file's
            // header has no room for them (extended section numbering).
            if (shdr.sh_type != SHT_NULL || shdr.sh_name != 0 || shdr.sh_flags != 0 || shdr.sh_addr != 0 ||
                shdr.sh_offset != 0 || shdr.sh_info != 0 || shdr.sh_addralign != 0 || shdr.sh_entsize != 0 ||
                shdr.sh_size != (header.e_shnum == 0 ? count : 0) ||
                shdr.sh_link != (header.e_shstrndx == SHN_XINDEX ? names : 0))
                return damaged("section 0 is not the null section");
            continue;
        }
        const char* text = elf_strptr(elf.get(), names, shdr.sh_name);
        if (text == nullptr) return damaged("section " + std::to_string(i) + " has no name in the section names");
        section.name = text;
        if (shdr.sh_type != SHT_NOBITS && shdr.sh_size > 0) {
            if (shdr.sh_offset > imageSize_ || shdr.sh_size > imageSize_ - shdr.sh_offset)
                return damaged("section " + section.name + " lies beyond the end of the file");
            section.bytes = image_ + shdr.sh_offset;
        }
        if (shdr.sh_link >= count)
            return damaged("section " + section.name + " links to section " + std::to_string(shdr.sh_link) +
                           ", which there is not");
        if ((shdr.sh_addralign & (shdr.sh_addralign - 1)) != 0)
            return damaged("section " + section.name + " aligned to " + std::to_string(shdr.sh_addralign) +
                           " bytes, not a power of two");
        // The tables ld reads entry by entry.
        const uint64_t entry = shdr.sh_type == SHT_SYMTAB ? sizeof(Elf64_Sym)
                               : shdr.sh_type == SHT_RELA ? sizeof(Elf64_Rela)
                               : shdr.sh_type == SHT_REL  ? sizeof(Elf64_Rel)
                               : shdr.sh_type == SHT_GROUP ? sizeof(Elf32_Word)
                                                          : 0;
        if (entry != 0 && shdr.sh_entsize != entry)
            return damaged("section " + section.name + " has entries of " + std::to_string(shdr.sh_entsize) +
                           " bytes, not " + std::to_string(entry));
    }

    // The symbol table, with the extended section indices of an object of many sections.
    size_t symtab = 0, extended = 0;
    for (const Section& section : sections) {
        if (section.type == SHT_SYMTAB) {
            if (symtab != 0) return damaged("two symbol tables");
            symtab = section.index;
        }
        if (section.type == SHT_SYMTAB_SHNDX) {
            if (extended != 0) return damaged("two tables of extended section indices");
            extended = section.index;
        }
    }
    if (extended != 0 && (symtab == 0 || sections[extended].link != symtab))
        return damaged("the extended section indices " + sections[extended].name + " are not the symbol table's");
    if (symtab != 0) {
        const Section& table = sections[symtab];
        if (table.link == 0 || sections[table.link].type != SHT_STRTAB)
            return damaged("the symbol table names no string table");
        Elf_Data* data = elf_getdata(scns[symtab], nullptr);
        Elf_Data* indices = extended != 0 ? elf_getdata(scns[extended], nullptr) : nullptr;
        if (data == nullptr || (extended != 0 && indices == nullptr))
            return damaged("the symbol table: " + std::string(elf_errmsg(-1)));
        const size_t entries = data->d_size / sizeof(Elf64_Sym);
        if (table.info > entries)
            return damaged("the symbol table's globals start at symbol " + std::to_string(table.info) + " of " +
                           std::to_string(entries));
        if (indices != nullptr && indices->d_size / sizeof(Elf32_Word) < entries)
            return damaged("the extended section indices cover " + std::to_string(indices->d_size / sizeof(Elf32_Word)) +
                           " of the " + std::to_string(entries) + " symbols");
        symbols.resize(entries);
        for (size_t i = 0; i < entries; ++i) {
            GElf_Sym sym;
            Elf32_Word index = 0;
            if (gelf_getsymshndx(data, indices, int(i), &sym, &index) == nullptr)
                return damaged("symbol " + std::to_string(i));
            Symbol& symbol = symbols[i];
            symbol.index = i;
            const char* text = elf_strptr(elf.get(), table.link, sym.st_name);
            if (text == nullptr) return damaged("symbol " + std::to_string(i) + " has no name in the string table");
            symbol.name = text;
            symbol.value = sym.st_value;
            symbol.size = sym.st_size;
            symbol.type = GELF_ST_TYPE(sym.st_info);
            symbol.bind = GELF_ST_BIND(sym.st_info);
            const std::string named = "symbol " + (symbol.name.empty() ? std::to_string(i) : symbol.name);
            if (symbol.bind == STB_LOCAL && i >= table.info)
                return damaged(named + " is local among the globals (from symbol " + std::to_string(table.info) + ")");
            // A section's index past 0xff00 is the extended indices', where the file escapes it.
            if (sym.st_shndx == SHN_XINDEX) {
                if (indices == nullptr) return damaged(named + " has its section in extended section indices there are not");
                symbol.section = index;
            } else if (sym.st_shndx >= SHN_LORESERVE) {
                symbol.reserved = sym.st_shndx;
            } else {
                symbol.section = sym.st_shndx;
            }
            if (symbol.section >= count || (sym.st_shndx == SHN_XINDEX && symbol.section == 0))
                return damaged(named + " lies in section " + std::to_string(symbol.section) + ", which there is not");
        }
    }
    // The null symbol, which a relocation without a symbol names, even where there is no table.
    if (symbols.empty()) symbols.resize(1);

    // Groups: each names its sections by index, each section of a group is marked as one's (G),
    // and each marked so is in one group.
    std::vector<bool> inGroup(count, false);
    for (const Section& group : sections) {
        if (group.type != SHT_GROUP) continue;
        if (symtab == 0 || group.link != symtab) return damaged("group " + group.name + " names no symbol table");
        if (group.info >= symbols.size())
            return damaged("group " + group.name + " is named by symbol " + std::to_string(group.info) +
                           ", which there is not");
        Elf_Data* data = elf_getdata(scns[group.index], nullptr);
        if (data == nullptr) return damaged(group.name + ": " + elf_errmsg(-1));
        // A word of flags, then the sections.
        if (data->d_size % sizeof(Elf32_Word) != 0 || data->d_size < 2 * sizeof(Elf32_Word))
            return damaged("group " + group.name + " holds no whole list of sections");
        const auto* words = static_cast<const Elf32_Word*>(data->d_buf);
        for (size_t i = 1; i < data->d_size / sizeof(Elf32_Word); ++i) {
            const Elf32_Word member = words[i];
            if (member == 0 || member >= count)
                return damaged("group " + group.name + " holds section " + std::to_string(member) +
                               ", which there is not");
            const Section& section = sections[member];
            if ((section.flags & SHF_GROUP) == 0)
                return damaged("group " + group.name + " holds " + section.name + ", which is not marked as a group's (G)");
            if (inGroup[member]) return damaged(section.name + " is held twice by the groups");
            inGroup[member] = true;
        }
    }
    for (const Section& section : sections)
        if ((section.flags & SHF_GROUP) != 0 && !inGroup[section.index])
            return damaged(section.name + " is marked as a group's (G) but in none");

    for (const Section& section : sections) {
        if (section.type != SHT_RELA && section.type != SHT_REL) continue;
        if (section.info == 0 || section.info >= count)
            return damaged("relocation section " + section.name + " applies to no section");
        if (section.link != symtab) return damaged("relocation section " + section.name + " names another symbol table");
        const Section& target = sections[section.info];
        if (target.type == SHT_SYMTAB || target.type == SHT_STRTAB)
            return damaged("relocation section " + section.name + " applies to " + target.name + ", a table ld reads");
        if (relocationSection[section.info] != 0)
            return damaged("two relocation sections apply to " + target.name);
        relocationSection[section.info] = section.index;
        // The loader applies none to a section it does not load (the debugging information's,
        // most of a kernel object's relocations), and no check reads them.
        if (!sections[section.info].loaded()) continue;
        Elf_Data* data = elf_getdata(scns[section.index], nullptr);
        if (data == nullptr) return damaged(section.name + ": " + elf_errmsg(-1));
        const bool rela = section.type == SHT_RELA;
        const size_t entries = data->d_size / (rela ? sizeof(Elf64_Rela) : sizeof(Elf64_Rel));
        std::vector<Relocation>& list = relocations[section.info];
        list.reserve(entries);
        for (size_t i = 0; i < entries; ++i) {
            Relocation relocation;
            GElf_Rela entry;
            GElf_Rel plain;
            if (rela ? gelf_getrela(data, int(i), &entry) == nullptr : gelf_getrel(data, int(i), &plain) == nullptr)
                return damaged(section.name + ": entry " + std::to_string(i));
            if (!rela) entry = {plain.r_offset, plain.r_info, 0};
            relocation.offset = entry.r_offset;
            relocation.type = uint32_t(GELF_R_TYPE(entry.r_info));
            relocation.symbol = uint32_t(GELF_R_SYM(entry.r_info));
            relocation.addend = entry.r_addend;
            if (relocation.symbol >= symbols.size())
                return damaged(section.name + ": entry " + std::to_string(i) + " names symbol " +
                               std::to_string(relocation.symbol) + ", which there is not");
            list.push_back(relocation);
        }
        // The assembler and the linker write them in order: sorted only when they are not.
        auto byOffset = [](const Relocation& a, const Relocation& b) { return a.offset < b.offset; };
        if (!std::is_sorted(list.begin(), list.end(), byOffset)) std::stable_sort(list.begin(), list.end(), byOffset);
    }
    return true;
}

const Section* Object::sectionOf(const Symbol& symbol) const {
    return symbol.inSection() ? &sections[symbol.section] : nullptr;
}

std::pair<const Relocation*, const Relocation*> Object::relocationsIn(size_t index, uint64_t from, uint64_t to) const {
    const std::vector<Relocation>& list = relocations[index];
    auto low = std::lower_bound(list.begin(), list.end(), from,
                                [](const Relocation& r, uint64_t offset) { return r.offset < offset; });
    auto high = std::lower_bound(low, list.end(), to,
                                 [](const Relocation& r, uint64_t offset) { return r.offset < offset; });
    return {list.data() + (low - list.begin()), list.data() + (high - list.begin())};
}

std::string demangled(const std::string& name) {
    if (name.compare(0, 2, "_Z") != 0) return name;
    // The compiler's clones (.constprop.0, .isra.0, .part.0, .cold) keep their suffixes after the
    // demangled name, as c++filt shows them: "f(int) [clone .constprop.0] [clone .cold]".
    const size_t dot = name.find('.');
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(
        abi::__cxa_demangle(name.substr(0, dot).c_str(), nullptr, nullptr, &status), std::free);
    if (status != 0 || !text) return name;
    std::string shown = text.get();
    for (size_t at = dot; at != std::string::npos && at < name.size();) {
        // A clone: "." and a word, then any ".NUMBER"s.
        size_t end = name.find('.', at + 1);
        while (end != std::string::npos && end + 1 < name.size() && std::isdigit(static_cast<unsigned char>(name[end + 1])))
            end = name.find('.', end + 1);
        shown += " [clone " + name.substr(at, end == std::string::npos ? std::string::npos : end - at) + "]";
        at = end;
    }
    return shown;
}

std::string cloneOrigin(const std::string& name) { return demangled(name.substr(0, name.find('.'))); }

std::string grouped(uint64_t number) {
    std::string digits = std::to_string(number), text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

}  // namespace objcheck
