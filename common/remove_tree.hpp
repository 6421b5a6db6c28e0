#pragma once
#include <string>

namespace shotscene {

// Removes the entry `name` of the folder open as `folderFd`, and everything
// in it when it is a folder. Working through the descriptor, it finds the
// entry even after the folder was renamed or moved. Symbolic links are
// removed, never followed. Errors are ignored: what cannot be removed stays.
void removeTreeAt(int folderFd, const std::string& name);

}  // namespace shotscene
