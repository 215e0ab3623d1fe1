// The callbacks the host calls once the module is bound: initialisation,
// termination, information, the send action and the set-up dialog; the
// settings in the host's settings file and what is installed.
#pragma once
#include <cstdint>
#include <string>

#include "linkmodule/paxabi.h"

namespace quillet {

constexpr const char* kSection = "Quorinth Quillet - 32";
constexpr const char* kServerBusName = "org.quorinth.QuorScrivan";

int32_t LinkInitCallback(pax::Slot instance);
void LinkTermCallback();
int32_t LinkInfoCallback(pax::Slot unused, pax::Slot* record, int32_t type, pax::Slot* answer);
int32_t LinkSendCallback(pax::Slot a, pax::Slot b, const pax::Item* items, int32_t count, pax::Slot e);
int32_t LinkSetupDlgProc(pax::Slot unused, pax::Slot* record, pax::Slot window, int32_t message, pax::Slot param);

// The server is installed when the session bus's service file of its name
// names a program that exists.
bool IsScrivanServerInstalled();
// The viewer (the section's Viewer, default xdg-open) exists.
bool IsViewerInstalled();

// The settings, read fresh each time from the host's settings file.
int32_t ReadSettingInt(const char* key, int32_t defaultValue);
std::string ReadSettingText(const char* key, const std::string& defaultValue);
bool WriteSetting(const char* key, const std::string& value);
// Output_Path, default the temporary folder.
std::string ReadOutputPath();

// Writes Output_File = name, keeps it, and reads Output_Path again.
void SetOutputFileEntry(const std::string& name);
// The buffers the routes read.
const std::string& OutputPathBuffer();
const std::string& OutputFileBuffer();
void SetOutputPathBuffer(const std::string& path);

// A title made safe as a file name: "/" and control characters become "_",
// a name of dots only ("." and "..") underscores.
std::string SafeFileTitle(const std::string& title);

}  // namespace quillet
