// Files dropped on a window as text/uri-list.
#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

// The native paths of the local file URIs in a uri-list; other URIs are left out.
std::vector<std::string> FilesFromUriList(const std::string& data);

using DropHandler = std::function<void(const std::vector<std::string>& paths, bool shift, bool ctrl)>;

// Makes `widget` accept dropped files; `handler` must outlive it.
void AcceptFileDrops(GtkWidget* widget, DropHandler* handler);
