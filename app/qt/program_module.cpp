#include "app/qt/program_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace mira {

namespace {

// The folders a module is looked for in: beside the program file, then where the install puts
// modules. The file the system runs, not argv[0]: a link or PATH lookup changes nothing.
std::vector<std::filesystem::path> ModuleFolders() {
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const std::filesystem::path dir = program.parent_path();
    return {dir, (dir / ".." / "lib" / "mira-updater").lexically_normal()};
}

}  // namespace

void* ModuleEntry(const char* file, const char* entry, std::string& why) {
    std::string looked;
    for (const std::filesystem::path& dir : ModuleFolders()) {
        const std::filesystem::path path = dir / file;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) {
            looked += (looked.empty() ? "" : ", ") + path.string();
            continue;
        }
        // Its symbols resolved at once: a module that does not match the program is refused
        // here, not at a later call.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        const char* error = module ? nullptr : dlerror();
        void* symbol = module ? dlsym(module, entry) : nullptr;
        if (symbol) return symbol;
        why = "the module " + path.string() + " cannot be loaded (" +
              (error ? error : std::string("it has no ") + entry) + "): reinstall mira-updater";
        return nullptr;
    }
    why = std::string("the module ") + file + " is missing (looked for " + looked +
          "): reinstall mira-updater";
    return nullptr;
}

}  // namespace mira
