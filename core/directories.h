/*
 * Installation, configuration and ramp directories; the per-machine file name;
 * finding a configuration file the user named.
 *
 * Each directory is resolved once, on first request, and kept for the life of the
 * process (later changes of the environment are not seen). The environment
 * variables DP_INSTALL_DIR, DP_CONFIG_DIR and DP_RAMPS_DIR override the rules below;
 * a variable set to an empty value counts as not set.
 *
 *   installation  DP_INSTALL_DIR, else derived from the running program's path:
 *                 its file name is cut off and, unless what remains is a drive root,
 *                 one more component (c:\inst\bin\tool.exe gives c:\inst). On
 *                 Windows the path is lower-cased; on POSIX it is not, and a program
 *                 in /bin or / gives "/". The derived directory is announced once as
 *                 "Install directory: %s\n"; the environment value is not.
 *   configuration DP_CONFIG_DIR, else <installation>\cfg when that is a directory,
 *                 else the installation directory.
 *   ramps         DP_RAMPS_DIR, else <configuration>\ramps, created (one level) when
 *                 it is missing.
 *
 * On POSIX '/' stands where these rules say backslash.
 *
 * Path limit: a directory holds at most U_DIR_MAX_PATH characters. A longer
 * environment value or program path is refused: the directory is unavailable (NULL),
 * it is never cut, because a cut path names some other directory. A derived
 * candidate (<installation>\cfg, <configuration>\ramps) that would be longer counts
 * as missing, so the configuration directory falls back to the installation
 * directory and the ramp directory is unavailable.
 *
 * None of these functions prints an error or takes a lock: callers serialise them.
 */
#ifndef VEXA_CORE_DIRECTORIES_H
#define VEXA_CORE_DIRECTORIES_H

#include "core/vexa_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The platform's path limit, without the terminator. */
#define U_DIR_MAX_PATH 260

/* The directories above, in module-owned buffers; NULL when unavailable. */
VEXA_API const char *u_install_dir(void);
VEXA_API const char *u_config_dir(void);
VEXA_API const char *u_ramps_dir(void);

/* The computer name (at most 15 characters), ".", and the character '0' + digit.
 * Built on the first call only: later calls return the same text whatever digit
 * they pass. */
VEXA_API const char *u_machine_file_name(int digit);

/* Finds a file and stores its path in *found.
 *
 * A name that is absolute (Windows: begins with a backslash, with ".\" or with a
 * drive letter and a colon; POSIX: begins with "/" or "./") is tried as given and
 * only so. Any other name is tried in the working directory (".\name"), then in the
 * configuration directory. A candidate is a hit when it is an existing regular file.
 *
 * Returns 0 with *found set; ERR_CANT_READ_FILE when no candidate is a hit;
 * ERR_CANT_OPEN_FILE when a relative name misses in the working directory and there
 * is no configuration directory; ERR_NO_MEM; ERR_BAD_PARAM when found is NULL.
 * A NULL or empty name returns 0 at once and stores nothing.
 *
 * The path belongs to this function and stays valid until its next call; copy it to
 * keep it. Passing the previous result back in as name is allowed. */
VEXA_API int u_find_file(const char *name, const char **found);

#ifdef __cplusplus
}

#include <string>
#include <string_view>

namespace vx {

// The installation directory derived from a program path by the rule above, with
// separator as the path separator; lower_case and the drive-root rule are the
// Windows half. Empty when no directory can be derived.
std::string install_dir_from_module_path(std::string_view module_path, char separator,
                                         bool windows_rules);

}  // namespace vx
#endif

#endif
