# Where an installed program keeps its password files. OFF (the default):
# beside the program, as a build tree or a copy in a tool folder has it.
# ON (the package is built so): each user's file in $XDG_CONFIG_HOME/vorsal
# (~/.config/vorsal), and the -sys file in a root-only folder, because the
# program's own folder (/usr/bin) is not writable by its users.
option(VORSAL_SYSTEM_INSTALL "Keep password files in the installed locations, not beside the program" OFF)
set(VORSAL_SYSTEM_STORE_DIR "/var/lib/vorsal" CACHE PATH "Folder of the -sys password file when installed")
# Hardening for every optimised build without sanitizers, not only the
# package's: the package build then compiles the same objects as a plain
# build (a compiler cache reuses them), and the tests run the code as shipped.
if(NOT VORSAL_SANITIZE AND NOT VORSAL_FUZZ)
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro,-z,now)
endif()
