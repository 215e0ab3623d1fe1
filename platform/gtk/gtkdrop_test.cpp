#include "platform/gtk/gtkdrop.h"

#include <gtest/gtest.h>

TEST(DroppedFiles, FileUrisBecomeNativePaths) {
  std::string host = g_get_host_name();
  struct Case {
    std::string list;
    std::vector<std::string> paths;
  } cases[] = {
      {"file:///tmp/a%20b.ps\r\nfile:///tmp/caf%E9.ps\r\n", {"/tmp/a b.ps", "/tmp/caf\xe9.ps"}},
      {"file:///tmp/x.ps\nhttp://example.com/y.ps\nftp://h/z.ps\n", {"/tmp/x.ps"}},
      {"# a comment\r\nfile:///tmp/one.ps", {"/tmp/one.ps"}},
      {"file://localhost/tmp/l.ps\r\nfile://" + host + "/tmp/h.ps\r\n", {"/tmp/l.ps", "/tmp/h.ps"}},
      // A file on another machine is not a local path.
      {"file://elsewhere.example/tmp/r.ps\r\n", {}},
      // Escapes that would change the path's meaning are refused.
      {"file:///tmp/a%2Fb.ps\r\nfile:///tmp/n%00.ps\r\n", {}},
      {"/tmp/not-a-uri.ps\r\nrelative.ps\r\n", {}},
      {"", {}},
      {std::string("file:///tmp/a.ps\r\n\0file:///tmp/b.ps\r\n", 36), {"/tmp/a.ps"}},
  };
  for (const Case& c : cases) EXPECT_EQ(FilesFromUriList(c.list), c.paths) << c.list;
}
