/*
 * Deletes a directory tree depth first, reaching each entry by its parent's open descriptor and a
 * name. A folder's contents go before the folder itself.
 */
#include "common/remove_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace shotscene {

void removeTreeAt(int folderFd, const std::string& name) {
    struct stat st {};
    if (fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        unlinkat(folderFd, name.c_str(), 0);
        return;
    }
    // O_NOFOLLOW makes the open fail if a link has taken the folder's place since the check above.
    const int fd = openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        // On success the stream owns fd and closedir() closes it.
        DIR* dir = fdopendir(fd);
        if (dir == nullptr) {
            close(fd);
        } else {
            // Names first, removal after: removing while reading may skip entries.
            std::vector<std::string> names;
            while (const dirent* entry = readdir(dir)) {
                const std::string n = entry->d_name;
                if (n != "." && n != "..") names.push_back(n);
            }
            for (const std::string& n : names) removeTreeAt(dirfd(dir), n);
            closedir(dir);
        }
    }
    // Also tried when the folder could not be opened, since an empty one can still be removed; a
    // non-empty one stays.
    unlinkat(folderFd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace shotscene
