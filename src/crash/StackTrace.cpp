/*
 * Captures return addresses cheaply and names them in a separate step, which may happen in a later
 * process. Capturing uses libunwind; naming feeds a memory map to libdwfl and looks up module,
 * function and source line for each address. Naming degrades by steps: a frame keeps its
 * hexadecimal address as its method until something better is found. stacktraceValue() then turns
 * the frames into the report's entries.
 */
#include "crash/StackTrace.h"

#define UNW_LOCAL_ONLY
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <fstream>
#include <libunwind.h>
#include <memory>
#include <sstream>

namespace {

struct DwflDeleter {
    void operator()(Dwfl* dwfl) const { dwfl_end(dwfl); }
};
struct FileDeleter {
    void operator()(FILE* file) const { fclose(file); }
};
struct FreeDeleter {
    void operator()(char* p) const { free(p); }
};

// Names that are not mangled C++, such as those of C functions, make the call fail and are
// returned unchanged. The result is allocated with malloc, hence the deleter that calls free().
std::string demangled(const char* name)
{
    int status = 0;
    std::unique_ptr<char, FreeDeleter> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status));
    return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

std::string ownMaps()
{
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str();
}

} // namespace

std::string hexAddress(uint64_t address)
{
    char text[24];
    snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
    return text;
}

std::vector<uint64_t> captureStackAddresses(int skip, int maxFrames)
{
    // Room for the frames dropped as well as those kept: with skip 2 and maxFrames 64 the buffer
    // holds 67, and indices 3 to 66 give up to 64 addresses.
    std::vector<void*> buffer(size_t(maxFrames + skip + 1));
    int count = unw_backtrace(buffer.data(), int(buffer.size()));
    std::vector<uint64_t> addresses;
    // Frame 0 is this function.
    for (int i = 1 + skip; i < count; ++i)
        addresses.push_back(reinterpret_cast<uintptr_t>(buffer[size_t(i)]));
    return addresses;
}

std::vector<StackFrame> nameStackFrames(const std::vector<uint64_t>& addresses, std::string_view mapsText)
{
    // Filled before any lookup, so that each early return below still hands back one frame per
    // address, in order.
    std::vector<StackFrame> frames;
    for (auto address : addresses) {
        StackFrame frame;
        frame.frameAddress = address;
        frame.method = hexAddress(address);
        frames.push_back(std::move(frame));
    }
    if (addresses.empty())
        return frames;

    // Addresses recorded by another process must come with that process's map; an empty text means
    // that they belong to this one.
    std::string maps = mapsText.empty() ? ownMaps() : std::string(mapsText);
    static const Dwfl_Callbacks callbacks = {
        .find_elf = dwfl_linux_proc_find_elf,
        .find_debuginfo = dwfl_standard_find_debuginfo,
        .section_address = nullptr,
        .debuginfo_path = nullptr,
    };
    std::unique_ptr<Dwfl, DwflDeleter> dwfl(dwfl_begin(&callbacks));
    if (!dwfl)
        return frames;
    // The stream reads `maps` in place, so the string must outlive it.
    std::unique_ptr<FILE, FileDeleter> mapsFile(fmemopen(maps.data(), maps.size(), "r"));
    if (!mapsFile)
        return frames;
    dwfl_report_begin(dwfl.get());
    int reported = dwfl_linux_proc_maps_report(dwfl.get(), mapsFile.get());
    dwfl_report_end(dwfl.get(), nullptr, nullptr);
    if (reported != 0)
        return frames;

    for (size_t i = 0; i < frames.size(); ++i) {
        StackFrame& frame = frames[i];
        // A return address points after the call, which can already be the next line or even the
        // next function. For a five-byte call at 0x1000 the return address is 0x1005, and looking
        // up 0x1004 lands inside the call. The first frame is looked up as it stands, and
        // `frameAddress` keeps the original value in both cases.
        Dwarf_Addr lookup = i == 0 ? frame.frameAddress : frame.frameAddress - 1;
        Dwfl_Module* module = dwfl_addrmodule(dwfl.get(), lookup);
        if (!module)
            continue;
        Dwarf_Addr start = 0;
        const char* mainFile = nullptr;
        const char* name = dwfl_module_info(module, nullptr, &start, nullptr, nullptr, nullptr, &mainFile, nullptr);
        frame.loadAddress = start;
        // The strings belong to the libdwfl session, which ends with this function, so the frame
        // takes copies.
        frame.modulePath = mainFile ? mainFile : (name ? name : "");
        GElf_Off offset = 0;
        GElf_Sym symbol;
        if (const char* function = dwfl_module_addrinfo(module, lookup, &offset, &symbol, nullptr, nullptr, nullptr)) {
            frame.method = demangled(function);
            // The offset is the distance from the symbol's start: a lookup of 0x1234 with offset
            // 0x34 gives 0x1200.
            frame.symbolAddress = lookup - offset;
        }
        // Found only where line information is available; otherwise the file stays empty.
        if (Dwfl_Line* line = dwfl_module_getsrc(module, lookup)) {
            int lineNumber = 0;
            if (const char* file = dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr)) {
                frame.file = file;
                frame.line = lineNumber;
            }
        }
    }
    return frames;
}

Value::Array stacktraceValue(const std::vector<StackFrame>& frames)
{
    Value::Array result;
    for (const auto& frame : frames) {
        Value::Dictionary entry;
        entry.append("frameAddress", Value(hexAddress(frame.frameAddress)));
        entry.append("machoLoadAddress", Value(hexAddress(frame.loadAddress)));
        entry.append("symbolAddress", Value(hexAddress(frame.symbolAddress)));
        entry.append("machoFile", Value(frame.modulePath));
        entry.append("method", Value(frame.method));
        // Without a source file the line number means nothing, so both entries are left out
        // together.
        if (!frame.file.empty()) {
            entry.append("file", Value(frame.file));
            entry.append("lineNumber", Value(frame.line));
        }
        result.emplace_back(std::move(entry));
    }
    return result;
}
