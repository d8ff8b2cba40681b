#pragma once

#include <cstddef>
#include <string_view>

#include "platform/tree_path.h"

namespace vorsal::ops {

// Creates the missing directories of a local file path (the last component
// is the file name and is not created). A path that begins with '/' starts
// at the root, any other at the current directory. The caller has found the
// file's immediate parent missing: the last directory is always created.
// With tree_root (a tree's file, see FtpJob::LocalTreeRoot), no directory
// below the tree's folder is entered through a symbolic link.
// 0; -206 a directory could not be created; -207 a created one is not a
// directory.
int MakeLocalDirs(std::string_view path, std::size_t tree_root = platform::kNotInTree);

}  // namespace vorsal::ops
