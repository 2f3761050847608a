// The desktop program's decisions that need no window: the access list, links, the scheme registration
// files and the path service.
#include <gtest/gtest.h>

#include "desktop/shell_rules.hpp"

using namespace korvel::desktop;

TEST(ShellRules, AccessListGrantsOnlyListedCommandsToMainAndPopouts) {
  struct Case {
    const char* label;
    const char* name;
    bool granted;
  };
  const Case cases[] = {
      {"main", "plugin:window|set_focus", true},
      {"main", "plugin:window|unminimize", true},
      {"popout-git", "plugin:webview|create_webview", true},
      {"main", "plugin:deep-link|get_current", true},
      {"main", "plugin:window|set_title", false},
      {"main", "plugin:window|set_size", false},
      {"main", "plugin:updater|check", false},
      {"main", "plugin:deep-link|register", false},
      {"main", "plugin:window", false},
      {"popout-", "plugin:window|set_focus", true},
      {"xpopout-a", "plugin:window|set_focus", false},
      {"other", "plugin:window|set_focus", false},
      {"Main", "plugin:window|set_focus", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.name);
    auto command = parse_plugin_command(c.name);
    ASSERT_TRUE(command);
    EXPECT_EQ(window_label_granted(c.label) && command_granted(*command), c.granted);
  }
  EXPECT_FALSE(parse_plugin_command("pty_spawn"));
  EXPECT_EQ(acl_refusal_text("plugin:window|set_title"), "Command plugin:window|set_title not allowed by ACL");
}

TEST(ShellRules, WhichAddressesLeaveForTheSystemAndWhichArePages) {
  for (const char* url : {"https://example.com", "HTTP://x", "mailto:a@b.c", "tel:+123"})
    EXPECT_TRUE(opens_externally(url)) << url;
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "korvel://x", "httpx://y", "ftp://z"})
    EXPECT_FALSE(opens_externally(url)) << url;
  EXPECT_TRUE(is_deep_link("korvel://auth?code=1"));
  EXPECT_TRUE(is_deep_link("KORVEL:x"));
  EXPECT_FALSE(is_deep_link("korvel-app://localhost/"));
  EXPECT_TRUE(is_page_url("korvel-app://localhost/"));
  EXPECT_TRUE(is_page_url("korvel-app://localhost"));
  EXPECT_FALSE(is_page_url("korvel-app://localhost.evil/"));
  EXPECT_FALSE(is_page_url("https://localhost/"));
}

TEST(ShellRules, ChildViewsStayOffKorvelsPageAndLocalFiles) {
  for (const char* url : {"http://127.0.0.1:3000/", "https://example.com", "about:blank", "data:text/html,x"})
    EXPECT_TRUE(child_view_may_load(url)) << url;
  for (const char* url : {"korvel-app://localhost/", "KORVEL-APP://localhost/index.html", "file:///etc/passwd",
                          "File:///home"})
    EXPECT_FALSE(child_view_may_load(url)) << url;
}

TEST(ShellRules, DesktopEntryNamesTheProgramAndQuotesOnlyWhenNeeded) {
  const auto entry = scheme_desktop_entry("/opt/korvel/build/korvel");
  EXPECT_NE(entry.find("\nExec=/opt/korvel/build/korvel %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/korvel;\n"), std::string::npos);
  EXPECT_EQ(exec_field("/home/a b/korvel"), "\"/home/a b/korvel\"");
  EXPECT_EQ(exec_field("/x/50%/k$y"), "\"/x/50%%/k\\$y\"");
}

// How a start tells the installed menu entry, and an entry an earlier start wrote, from anything else.
TEST(ShellRules, ExecProgramReadsBackWhatTheEntryRuns) {
  for (const char* program : {"/usr/bin/korvel", "/home/a b/korvel", "/x/50%/k$y", "/q\"uo`te\\d/korvel"}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(exec_program(scheme_desktop_entry(program)), program);
  }
  struct Case {
    const char* entry;
    std::optional<std::string> program;
  };
  const Case cases[] = {
      {"[Desktop Entry]\nName=Korvel\nExec=/usr/bin/korvel %u\nIcon=ai.korvel.app\n", "/usr/bin/korvel"},
      {"[Desktop Entry]\nExec=korvel\n", "korvel"},
      {"[Desktop Entry]\nExec=\"/opt/my apps/korvel\" --flag %u\n", "/opt/my apps/korvel"},
      // Only the main group counts: an action's Exec is not what the entry runs.
      {"[Desktop Action new]\nExec=/usr/bin/other\n[Desktop Entry]\nName=K\n", std::nullopt},
      {"[Desktop Entry]\nExecX=/usr/bin/korvel\n", std::nullopt},
      {"[Desktop Entry]\nExec=\"/unterminated/korvel\n", std::nullopt},
      {"[Desktop Entry]\nExec=\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(exec_program(c.entry), c.program);
  }
  // A user's own entry of the same name is no entry a start wrote.
  const std::string edited = scheme_desktop_entry("/usr/bin/korvel") + "Keywords=agents;\n";
  EXPECT_NE(edited, scheme_desktop_entry(*exec_program(edited)));
}

TEST(ShellRules, DefaultHandlerIsSetAndOtherAssociationsKept) {
  EXPECT_EQ(with_default_handler("", "ai.korvel.app.desktop"),
            "[Default Applications]\nx-scheme-handler/korvel=ai.korvel.app.desktop\n\n"
            "[Added Associations]\nx-scheme-handler/korvel=ai.korvel.app.desktop;\n");
  const std::string existing =
      "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/korvel=old.desktop\n"
      "[Added Associations]\ntext/html=firefox.desktop;\n";
  EXPECT_EQ(with_default_handler(existing, "ai.korvel.app.desktop"),
            "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/korvel=ai.korvel.app.desktop\n"
            "[Added Associations]\nx-scheme-handler/korvel=ai.korvel.app.desktop;\ntext/html=firefox.desktop;\n");
}

TEST(ShellRules, PathService) {
  struct Case {
    const char* command;
    json args;
    korvel::Result<json> want;
  };
  const Case cases[] = {
      {"join", {{"paths", {"/a", "b", "../c"}}}, json("/a/c")},
      {"join", {{"paths", {"a", "/b"}}}, json("/b")},
      {"normalize", {{"path", "/a/./b//c/"}}, json("/a/b/c")},
      {"basename", {{"path", "/a/b.txt"}}, json("b.txt")},
      {"basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, json("b")},
      {"dirname", {{"path", "/a/b/"}}, json("/a")},
      {"dirname", {{"path", "/"}}, korvel::fail("Couldn't get the parent directory")},
      {"extname", {{"path", "/a/b.tar.gz"}}, json("gz")},
      {"extname", {{"path", "/a/b"}}, korvel::fail("Couldn't get the extension of the file")},
      {"is_absolute", {{"path", "a/b"}}, json(false)},
      {"basename", json::object(), korvel::fail("missing field `path`")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    EXPECT_EQ(path_command(c.command, c.args), c.want);
  }
}

TEST(ShellRules, UpdaterSettingsAreChecked) {
  // "untrusted comment: minisign public key 8A7F3C2D1E0B9A68\nRWRo...\n" in base64, 152 characters.
  const std::string key =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOEE3RjNDMkQxRTBCOUE2OApSV1JvcWc3ZUxUeC9paTF1Rmsy"
      "S2pSNU41YlROSzdVcEpXNmxtb1FkN3hxRTN2T0NZckQ5aThtUQo=";
  ASSERT_EQ(key.size(), 152u);
  const std::string endpoint = "https://releases.example.org/korvel/releases/latest/download/latest.json";
  EXPECT_TRUE(check_updater_settings({endpoint, key}));
  EXPECT_FALSE(check_updater_settings({"http://releases.example.org/releases/latest/download/latest.json", key}));
  EXPECT_FALSE(check_updater_settings({"https://releases.example.org/latest.json", key}));
  EXPECT_FALSE(check_updater_settings({endpoint, key.substr(0, 148)}));
  EXPECT_FALSE(check_updater_settings({endpoint, std::string(152, 'A')}));
}

TEST(ShellRules, ProcessStartTimeIsReadPastTheProgramsName) {
  const std::string tail = " S 1 2 3 0 -1 4194560 100 0 0 0 5 6 0 0 20 0 9 0 123456 1000 20 ";
  EXPECT_EQ(stat_start_ticks("4242 (korvel)" + tail), 123456u);
  // A name with spaces and parentheses of its own must not shift the fields.
  EXPECT_EQ(stat_start_ticks("4242 (a) b (c) d)" + tail), 123456u);
  EXPECT_EQ(stat_start_ticks("4242 korvel S 1 2"), std::nullopt);
  EXPECT_EQ(stat_start_ticks("4242 (korvel) S 1 2 3"), std::nullopt);
  EXPECT_EQ(stat_start_ticks("4242 (korvel) S 1 2 3 0 -1 4194560 100 0 0 0 5 6 0 0 20 0 9 0 12x4"), std::nullopt);
}
