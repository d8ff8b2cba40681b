// Reaching a file of a local tree without leaving the tree: the tree's own
// folder is taken as named (it may be a symbolic link), but no folder below
// it is entered through a symbolic link, even one put there while the job
// runs.
#pragma once

#include <cstddef>
#include <string>

namespace vorsal::platform {

// A root length for a file that is no part of a local tree.
inline constexpr std::size_t kNotInTree = std::string::npos;

// Opens (O_PATH) the folder that holds the last name of path, whose first
// root_length bytes name the tree's folder (as for OpenTreeRoot); the rest is
// names below it separated by '/'. base receives the last name. The
// descriptor, or -1 (errno set) when a folder on the way is a symbolic link,
// no folder, "..", missing, or the last name is empty.
int OpenFolderInTree(const std::string& path, std::size_t root_length, std::string& base);

// Opens (O_PATH) the tree's folder: path's first root_length bytes (when 0:
// "/" for an absolute path, else the working folder), links followed.
int OpenTreeRoot(const std::string& path, std::size_t root_length);

// Opens (O_PATH) the folder name inside the folder at, never through a
// symbolic link: the descriptor, or -1 (errno set; ENOTDIR for a
// link or a file, EINVAL for "..").
int EnterFolder(int at, const std::string& name);

}  // namespace vorsal::platform
