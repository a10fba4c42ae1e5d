/*
 * Builds a throwaway directory tree in place of the system's own folders. The constructor sets the
 * root that at() puts before each path, and tests then fill the tree with write(), link() and
 * makeFolder(). The destructor removes it and ignores errors.
 */
#include "doubles/made_up_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace frg::testing {

MadeUpSystem::MadeUpSystem() {
    char name[] = "/tmp/frg9600-system-XXXXXX";
    // Fills in the X's in place, hence a writable array.
    if (mkdtemp(name) == nullptr) {
        throw std::runtime_error("mkdtemp");
    }
    root_ = name;
    paths_ = SystemPaths{at("dev"), at("sys"), at("proc"), at("run/lock")};
    for (const char* folder : {"dev", "sys", "proc", "run/lock"}) {
        makeFolder(folder);
    }
}

MadeUpSystem::~MadeUpSystem() {
    std::error_code ignored;
    // A test may have left a folder unwritable.
    std::filesystem::permissions(paths_.lockDirectory, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
}

void MadeUpSystem::write(const std::string& path, const std::string& text, mode_t mode) const {
    const std::filesystem::path file = at(path);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    // Sets the mode exactly, whatever the umask.
    if (chmod(file.c_str(), mode) != 0) {
        throw std::runtime_error("chmod " + file.string());
    }
}

void MadeUpSystem::link(const std::string& path, const std::string& target) const {
    const std::filesystem::path file = at(path);
    std::filesystem::create_directories(file.parent_path());
    // create_symlink fails on a name that exists, so an old entry goes first.
    std::filesystem::remove(file);
    std::filesystem::create_symlink(target, file);
}

void MadeUpSystem::makeFolder(const std::string& path) const {
    std::filesystem::create_directories(at(path));
}

}  // namespace frg::testing
