// The portable half of the module loader: the search order and the Module object.
#include "platform/module.hpp"

#include <new>
#include <utility>

#include "platform/files.hpp"
#include "platform/module_impl.hpp"
#include "platform/system.hpp"

namespace vx::platform {
namespace {

// An empty dir yields the bare file name; a dir that already ends in the platform separator or in
// '/' gets no second one, so "/opt/lib/" and "/opt/lib" both give "/opt/lib/" followed by file.
std::string join(std::string dir, const std::string &file)
{
    const char sep = detail::directory_separator();
    if (!dir.empty() && dir.back() != sep && dir.back() != '/')
        dir += sep;
    return dir + file;
}

std::string program_directory()
{
    std::string path = module_path();
    // Cuts the path module_path() returns at its last '/' or platform separator; a path with
    // neither gives an empty directory, and module_candidates then adds no program-directory
    // entry.
    const std::size_t cut = path.find_last_of(std::string("/") + detail::directory_separator());
    if (cut == std::string::npos)
        return {};
    path.resize(cut);
    return path;
}

}  // namespace

std::vector<std::string> module_candidates(const char *name)
{
    std::vector<std::string> out;
    if (name == nullptr || name[0] == '\0')
        return out;
    const std::string file = detail::module_file_name(name);
    // A name with a directory part yields exactly one candidate and no bare entry for the system's
    // search.
    if (detail::has_directory_part(name)) {
        out.push_back(file);
        return out;
    }
    if (auto dirs = env_value(kModuleDirVariable)) {
        std::string::size_type start = 0;
        // Splits the variable's list and skips empty segments: with ':' the value "a::b" gives "a"
        // (start 0, end 1), skips the empty piece (start 2, end 2), then "b" (end npos becomes 4);
        // start 5 ends the loop.
        while (start <= dirs->size()) {
            std::string::size_type end = dirs->find(detail::path_list_separator(), start);
            if (end == std::string::npos)
                end = dirs->size();
            if (end > start)
                out.push_back(join(dirs->substr(start, end - start), file));
            start = end + 1;
        }
    }
    if (std::string dir = program_directory(); !dir.empty())
        out.push_back(join(dir, file));
    // The bare file name always comes last for a plain name; load hands exactly this entry to the
    // system's search.
    out.push_back(file);
    return out;
}

// other is left with a null handle, so its destructor does not close the module this object now
// owns.
Module::Module(Module &&other) noexcept
    : native_(std::exchange(other.native_, nullptr)), file_(std::move(other.file_)),
      error_(std::move(other.error_))
{
}

Module &Module::operator=(Module &&other) noexcept
{
    // Without this check, unload() would close the very handle about to be taken over.
    if (this != &other) {
        unload();
        native_ = std::exchange(other.native_, nullptr);
        file_ = std::move(other.file_);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool Module::load(const char *name) noexcept
{
    // Anything held is dropped first, so a failed load leaves nothing loaded.
    unload();
    try {
        error_.clear();
        const std::vector<std::string> candidates = module_candidates(name);
        if (candidates.empty()) {
            error_ = "no module name";
            return false;
        }
        const bool path_given = detail::has_directory_part(name);
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const std::string &file = candidates[i];
            // The last candidate of a plain name goes to the system's search; the
            // others are tried only when the file is there.
            const bool system_search = !path_given && i + 1 == candidates.size();
            // A candidate whose file is absent is skipped; one that is present but fails to open
            // ends the search with its reason.
            if (!system_search && !path_given && !is_regular_file(file.c_str()))
                continue;
            std::string reason;
            native_ = detail::open_module(file, system_search, reason);
            if (native_ != nullptr) {
                file_ = file;
                return true;
            }
            error_ = file + ": " + reason;
            return false;
        }
        return false;
    } catch (const std::bad_alloc &) {
        // On allocation failure no message can be built, so error() reads empty.
        unload();
        error_.clear();
        return false;
    }
}

bool Module::attach(const char *name) noexcept
{
    unload();
    if (name == nullptr || name[0] == '\0')
        return false;
    try {
        error_.clear();
        std::string file = detail::module_file_name(name);
        // No search: the name is only mapped to the platform's file name and matched against
        // modules the process already holds.
        native_ = detail::find_loaded_module(file);
        if (native_ == nullptr) {
            error_ = file + ": not loaded";
            return false;
        }
        file_ = std::move(file);
        return true;
    } catch (const std::bad_alloc &) {
        unload();
        return false;
    }
}

void Module::unload() noexcept
{
    // The handle is nulled before closing, so a second unload does nothing; error_ is kept so
    // error() still reports a failed load.
    if (native_ != nullptr)
        detail::close_module(std::exchange(native_, nullptr));
    file_.clear();
}

void *Module::symbol(const char *name) const noexcept
{
    if (native_ == nullptr || name == nullptr)
        return nullptr;
    return detail::module_symbol(native_, name);
}

std::optional<ModuleVersion> Module::version() const noexcept
{
    ModuleVersion v;
    if (native_ == nullptr || !detail::read_module_version(native_, v))
        return std::nullopt;
    return v;
}

}  // namespace vx::platform
