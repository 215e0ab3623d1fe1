// The user's folders: configuration, state, cache, data and the private runtime folder.
#pragma once
#include <string>

// $XDG_CONFIG_HOME, else $HOME/.config.
std::string XdgConfigHome();
// $XDG_STATE_HOME, else $HOME/.local/state.
std::string XdgStateHome();
// $XDG_CACHE_HOME, else $HOME/.cache.
std::string XdgCacheHome();
// $XDG_DATA_HOME, else $HOME/.local/share.
std::string XdgDataHome();
// $XDG_RUNTIME_DIR/quorinth, else $TMPDIR/quorinth-UID; made 0700 when
// missing. Empty (with a reason in *why) when it is not ours or not 0700.
std::string XdgRuntimeFolder(std::string* why);
// $TMPDIR, else /tmp.
std::string TempRoot();
// Makes the folder and its parents (mode for the ones made); true when it exists.
bool MakeFolders(const std::string& path, unsigned mode = 0700);
