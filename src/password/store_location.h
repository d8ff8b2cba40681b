// Where the password file lives. A program run from a folder its user can
// write keeps the file beside itself; a program installed for the whole
// system (a build setting, not a guess at run time) keeps each user's file
// in that user's configuration folder and the -sys file in a root-only one.
#pragma once

#include <optional>
#include <string>

namespace vorsal::password {

// True when this build keeps password files in the installed locations.
bool InstalledLayout();

// The -sys folder of the installed locations, without a closing '/'.
const char* SystemStoreDirectory();

// What the per-user folder of the installed locations is found from.
struct StoreEnvironment {
  const char* config_home = nullptr;        // $XDG_CONFIG_HOME
  const char* home = nullptr;               // $HOME
  std::optional<std::string> account_home;  // the home folder of the account entry
};

// Folder of the installed store, ending in '/': the -sys folder with
// system_flag; else <config_home>/vorsal/ when config_home is an absolute
// path, else <home>/.config/vorsal/ with the first absolute one of home and
// account_home. Nothing when neither is absolute.
std::optional<std::string> InstalledStoreDirectory(int system_flag, const StoreEnvironment& environment);

// Folder of the password file, ending in '/', by this build's rule; nothing
// when it cannot be found.
std::optional<std::string> StoreDirectory(const char* program_path, int system_flag);

// Creates the folder (ending in '/') and its missing parents, each new one
// with mode 0700. True when it is a directory afterwards.
bool MakeStoreDirectory(const std::string& directory);

}  // namespace vorsal::password
