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

namespace {

// One reading of an object's image, part by part (its header, the section headers, the symbol
// table, the groups, the relocations), each part refusing what is damaged with why; the parts fill
// the object's tables in that order, each reading what the ones before it found.
class ImageReader {
public:
    ImageReader(Object& object, uint8_t* image, size_t size, std::string& why)
        : object_(object), image_(image), size_(size), why_(why) {}

    bool read() { return header() && sectionHeaders() && symbolTable() && groups() && relocationTables(); }

private:
    bool damaged(const std::string& what) {
        why_ = "damaged: " + oneLine(what);
        return false;
    }
    bool header();
    bool sectionHeaders();
    bool sectionHeader(size_t i);
    bool symbolTable();
    bool symbol(Elf_Data* data, Elf_Data* indices, size_t i);
    bool groups();
    bool group(const Section& group, std::vector<bool>& inGroup);
    bool relocationTables();
    bool relocationTable(const Section& table, std::vector<size_t>& applying);

    Object& object_;
    uint8_t* image_;
    size_t size_;
    std::string& why_;
    std::unique_ptr<Elf, ElfCloser> elf_;
    GElf_Ehdr header_;
    // The count of sections, the section names' index, and each section's descriptor.
    size_t count_ = 0, names_ = 0;
    std::vector<Elf_Scn*> scns_;
    // The symbol table's index and its extended section indices' (0: none).
    size_t symtab_ = 0, extended_ = 0;
};

// A 64-bit ELF relocatable object for x86-64, little-endian, whose section headers ld reads (by
// the sizes x86-64 gives them) and the section names' string table.
bool ImageReader::header() {
    const char* kNotAnObject = "not a 64-bit ELF relocatable object (.o)";
    if (size_ == 0) {
        why_ = "an empty file";
        return false;
    }
    if (size_ < EI_NIDENT || std::memcmp(image_, ELFMAG, SELFMAG) != 0 || image_[EI_CLASS] != ELFCLASS64) {
        why_ = kNotAnObject;
        return false;
    }
    elf_version(EV_CURRENT);
    elf_.reset(elf_memory(reinterpret_cast<char*>(image_), size_));
    if (!elf_ || elf_kind(elf_.get()) != ELF_K_ELF || gelf_getehdr(elf_.get(), &header_) == nullptr ||
        header_.e_type != ET_REL) {
        why_ = kNotAnObject;
        return false;
    }
    if (header_.e_machine != EM_X86_64 || image_[EI_DATA] != ELFDATA2LSB) {
        why_ = "an object for another machine than x86-64 (e_machine " + std::to_string(header_.e_machine) +
               (image_[EI_DATA] != ELFDATA2LSB ? ", not little-endian" : "") + ")";
        return false;
    }
    // What ld refuses of the headers (it reads them by the sizes x86-64 gives them), and what the
    // module loader reads wrong, is refused here, so that no check judges an object that cannot
    // be linked as it reads.
    if (header_.e_shoff != 0 && header_.e_shentsize != sizeof(Elf64_Shdr))
        return damaged("section headers of " + std::to_string(header_.e_shentsize) + " bytes, not " +
                       std::to_string(sizeof(Elf64_Shdr)));
    if (elf_getshdrnum(elf_.get(), &count_) != 0 || elf_getshdrstrndx(elf_.get(), &names_) != 0)
        return damaged(elf_errmsg(-1));
    if (count_ == 0) return damaged("no section headers");
    if (count_ == 1) return damaged("no section but the null one");
    GElf_Shdr namesHeader;
    if (names_ == SHN_UNDEF || names_ >= count_ ||
        gelf_getshdr(elf_getscn(elf_.get(), names_), &namesHeader) == nullptr || namesHeader.sh_type != SHT_STRTAB)
        return damaged("the section names' index (" + std::to_string(names_) + ") names no string table");
    return true;
}

bool ImageReader::sectionHeaders() {
    object_.sections.assign(count_, Section{});
    object_.relocations.assign(count_, {});
    scns_.assign(count_, nullptr);
    for (size_t i = 0; i < count_; ++i)
        if (!sectionHeader(i)) return false;
    return true;
}

// Section i's header: a name, bytes within the file, a link to a section there is, an alignment
// of a power of two, the entries of the tables ld reads of their size; section 0 the null one.
bool ImageReader::sectionHeader(size_t i) {
    Elf_Scn* scn = elf_getscn(elf_.get(), i);
    GElf_Shdr shdr;
    if (scn == nullptr || gelf_getshdr(scn, &shdr) == nullptr) return damaged("section " + std::to_string(i));
    scns_[i] = scn;
    Section& section = object_.sections[i];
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
            shdr.sh_size != (header_.e_shnum == 0 ? count_ : 0) ||
            shdr.sh_link != (header_.e_shstrndx == SHN_XINDEX ? names_ : 0))
            return damaged("section 0 is not the null section");
        return true;
    }
    const char* text = elf_strptr(elf_.get(), names_, shdr.sh_name);
    if (text == nullptr) return damaged("section " + std::to_string(i) + " has no name in the section names");
    section.name = text;
    if (shdr.sh_type != SHT_NOBITS && shdr.sh_size > 0) {
        if (shdr.sh_offset > size_ || shdr.sh_size > size_ - shdr.sh_offset)
            return damaged("section " + section.name + " lies beyond the end of the file");
        section.bytes = image_ + shdr.sh_offset;
    }
    if (shdr.sh_link >= count_)
        return damaged("section " + section.name + " links to section " + std::to_string(shdr.sh_link) +
                       ", which there is not");
    if ((shdr.sh_addralign & (shdr.sh_addralign - 1)) != 0)
        return damaged("section " + section.name + " aligned to " + std::to_string(shdr.sh_addralign) +
                       " bytes, not a power of two");
    // The tables ld reads entry by entry.
    const uint64_t entry = shdr.sh_type == SHT_SYMTAB  ? sizeof(Elf64_Sym)
                           : shdr.sh_type == SHT_RELA  ? sizeof(Elf64_Rela)
                           : shdr.sh_type == SHT_REL   ? sizeof(Elf64_Rel)
                           : shdr.sh_type == SHT_GROUP ? sizeof(Elf32_Word)
                                                       : 0;
    if (entry != 0 && shdr.sh_entsize != entry)
        return damaged("section " + section.name + " has entries of " + std::to_string(shdr.sh_entsize) +
                       " bytes, not " + std::to_string(entry));
    return true;
}

// The symbol table, with the extended section indices of an object of many sections; without a
// table, the null symbol alone, which a relocation without a symbol names.
bool ImageReader::symbolTable() {
    const std::vector<Section>& sections = object_.sections;
    for (const Section& section : sections) {
        if (section.type == SHT_SYMTAB) {
            if (symtab_ != 0) return damaged("two symbol tables");
            symtab_ = section.index;
        }
        if (section.type == SHT_SYMTAB_SHNDX) {
            if (extended_ != 0) return damaged("two tables of extended section indices");
            extended_ = section.index;
        }
    }
    if (extended_ != 0 && (symtab_ == 0 || sections[extended_].link != symtab_))
        return damaged("the extended section indices " + sections[extended_].name + " are not the symbol table's");
    if (symtab_ == 0) {
        object_.symbols.resize(1);
        return true;
    }
    const Section& table = sections[symtab_];
    if (table.link == 0 || sections[table.link].type != SHT_STRTAB)
        return damaged("the symbol table names no string table");
    Elf_Data* data = elf_getdata(scns_[symtab_], nullptr);
    Elf_Data* indices = extended_ != 0 ? elf_getdata(scns_[extended_], nullptr) : nullptr;
    if (data == nullptr || (extended_ != 0 && indices == nullptr))
        return damaged("the symbol table: " + std::string(elf_errmsg(-1)));
    const size_t entries = data->d_size / sizeof(Elf64_Sym);
    if (table.info > entries)
        return damaged("the symbol table's globals start at symbol " + std::to_string(table.info) + " of " +
                       std::to_string(entries));
    if (indices != nullptr && indices->d_size / sizeof(Elf32_Word) < entries)
        return damaged("the extended section indices cover " + std::to_string(indices->d_size / sizeof(Elf32_Word)) +
                       " of the " + std::to_string(entries) + " symbols");
    object_.symbols.resize(entries);
    for (size_t i = 0; i < entries; ++i)
        if (!symbol(data, indices, i)) return false;
    if (object_.symbols.empty()) object_.symbols.resize(1);
    return true;
}

// Symbol i: a name in the string table, no local among the globals, in a section there is (by its
// real index: past 0xff00 the extended indices', where the file escapes it) or at a reserved index.
bool ImageReader::symbol(Elf_Data* data, Elf_Data* indices, size_t i) {
    const Section& table = object_.sections[symtab_];
    GElf_Sym sym;
    Elf32_Word index = 0;
    if (gelf_getsymshndx(data, indices, int(i), &sym, &index) == nullptr) return damaged("symbol " + std::to_string(i));
    Symbol& symbol = object_.symbols[i];
    symbol.index = i;
    const char* text = elf_strptr(elf_.get(), table.link, sym.st_name);
    if (text == nullptr) return damaged("symbol " + std::to_string(i) + " has no name in the string table");
    symbol.name = text;
    symbol.value = sym.st_value;
    symbol.size = sym.st_size;
    symbol.type = GELF_ST_TYPE(sym.st_info);
    symbol.bind = GELF_ST_BIND(sym.st_info);
    const std::string named = "symbol " + (symbol.name.empty() ? std::to_string(i) : symbol.name);
    if (symbol.bind == STB_LOCAL && i >= table.info)
        return damaged(named + " is local among the globals (from symbol " + std::to_string(table.info) + ")");
    if (sym.st_shndx == SHN_XINDEX) {
        if (indices == nullptr) return damaged(named + " has its section in extended section indices there are not");
        symbol.section = index;
    } else if (sym.st_shndx >= SHN_LORESERVE) {
        symbol.reserved = sym.st_shndx;
    } else {
        symbol.section = sym.st_shndx;
    }
    if (symbol.section >= count_ || (sym.st_shndx == SHN_XINDEX && symbol.section == 0))
        return damaged(named + " lies in section " + std::to_string(symbol.section) + ", which there is not");
    return true;
}

// Groups: each names its sections by index, each section of a group is marked as one's (G), and
// each marked so is in one group.
bool ImageReader::groups() {
    std::vector<bool> inGroup(count_, false);
    for (const Section& section : object_.sections)
        if (section.type == SHT_GROUP && !group(section, inGroup)) return false;
    for (const Section& section : object_.sections)
        if ((section.flags & SHF_GROUP) != 0 && !inGroup[section.index])
            return damaged(section.name + " is marked as a group's (G) but in none");
    return true;
}

bool ImageReader::group(const Section& group, std::vector<bool>& inGroup) {
    if (symtab_ == 0 || group.link != symtab_) return damaged("group " + group.name + " names no symbol table");
    if (group.info >= object_.symbols.size())
        return damaged("group " + group.name + " is named by symbol " + std::to_string(group.info) +
                       ", which there is not");
    Elf_Data* data = elf_getdata(scns_[group.index], nullptr);
    if (data == nullptr) return damaged(group.name + ": " + elf_errmsg(-1));
    // A word of flags, then the sections.
    if (data->d_size % sizeof(Elf32_Word) != 0 || data->d_size < 2 * sizeof(Elf32_Word))
        return damaged("group " + group.name + " holds no whole list of sections");
    const auto* words = static_cast<const Elf32_Word*>(data->d_buf);
    for (size_t i = 1; i < data->d_size / sizeof(Elf32_Word); ++i) {
        const Elf32_Word member = words[i];
        if (member == 0 || member >= count_)
            return damaged("group " + group.name + " holds section " + std::to_string(member) + ", which there is not");
        const Section& section = object_.sections[member];
        if ((section.flags & SHF_GROUP) == 0)
            return damaged("group " + group.name + " holds " + section.name + ", which is not marked as a group's (G)");
        if (inGroup[member]) return damaged(section.name + " is held twice by the groups");
        inGroup[member] = true;
    }
    return true;
}

bool ImageReader::relocationTables() {
    // The relocation section that applies to each section (0: none yet).
    std::vector<size_t> applying(count_, 0);
    for (const Section& section : object_.sections)
        if ((section.type == SHT_RELA || section.type == SHT_REL) && !relocationTable(section, applying)) return false;
    return true;
}

// A relocation section: it applies to one section there is (not a table ld reads), the only one
// that does, through the symbol table; its entries name symbols there are. Those of a section the
// loader loads are kept, sorted by offset.
bool ImageReader::relocationTable(const Section& table, std::vector<size_t>& applying) {
    const std::vector<Section>& sections = object_.sections;
    if (table.info == 0 || table.info >= count_)
        return damaged("relocation section " + table.name + " applies to no section");
    if (table.link != symtab_) return damaged("relocation section " + table.name + " names another symbol table");
    const Section& target = sections[table.info];
    if (target.type == SHT_SYMTAB || target.type == SHT_STRTAB)
        return damaged("relocation section " + table.name + " applies to " + target.name + ", a table ld reads");
    if (applying[table.info] != 0) return damaged("two relocation sections apply to " + target.name);
    applying[table.info] = table.index;
    // The loader applies none to a section it does not load (the debugging information's, most of
    // a kernel object's relocations), and no check reads them.
    if (!target.loaded()) return true;
    Elf_Data* data = elf_getdata(scns_[table.index], nullptr);
    if (data == nullptr) return damaged(table.name + ": " + elf_errmsg(-1));
    const bool rela = table.type == SHT_RELA;
    const size_t entries = data->d_size / (rela ? sizeof(Elf64_Rela) : sizeof(Elf64_Rel));
    std::vector<Relocation>& list = object_.relocations[table.info];
    list.reserve(entries);
    for (size_t i = 0; i < entries; ++i) {
        Relocation relocation;
        GElf_Rela entry;
        GElf_Rel plain;
        if (rela ? gelf_getrela(data, int(i), &entry) == nullptr : gelf_getrel(data, int(i), &plain) == nullptr)
            return damaged(table.name + ": entry " + std::to_string(i));
        if (!rela) entry = {plain.r_offset, plain.r_info, 0};
        relocation.offset = entry.r_offset;
        relocation.type = uint32_t(GELF_R_TYPE(entry.r_info));
        relocation.symbol = uint32_t(GELF_R_SYM(entry.r_info));
        relocation.addend = entry.r_addend;
        if (relocation.symbol >= object_.symbols.size())
            return damaged(table.name + ": entry " + std::to_string(i) + " names symbol " +
                           std::to_string(relocation.symbol) + ", which there is not");
        list.push_back(relocation);
    }
    // The assembler and the linker write them in order: sorted only when they are not.
    auto byOffset = [](const Relocation& a, const Relocation& b) { return a.offset < b.offset; };
    if (!std::is_sorted(list.begin(), list.end(), byOffset)) std::stable_sort(list.begin(), list.end(), byOffset);
    return true;
}

}  // namespace

bool Object::readImage(std::string& why) {
    sections.clear();
    symbols.clear();
    relocations.clear();
    return ImageReader(*this, image_, imageSize_, why).read();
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

std::string symbolName(const Symbol& symbol) {
    return symbol.name.empty() ? "symbol " + std::to_string(symbol.index) : demangled(symbol.name);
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
