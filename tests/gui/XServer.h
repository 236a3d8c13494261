// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private X server (Xvfb) with a window manager (openbox) for the window tests that need a real
// one: frames, placement after a move by another program, hints of an inactive window.
// Started before QApplication; stopped (both processes, by their ids) when it is destroyed.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class TXServer {
 public:
  // Starts Xvfb and openbox; Display() is empty and Failure() says why when it cannot.
  TXServer() {
    char folder[] = "/tmp/quarn-x-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
      m_failure = "no temporary folder";
      return;
    }
    m_folder = folder;
    if (!StartServer()) {
      return;
    }
    StartWindowManager();
  }
  ~TXServer() {
    Stop(m_wmPid);
    Stop(m_serverPid);
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
  }
  TXServer(const TXServer&) = delete;
  TXServer& operator=(const TXServer&) = delete;

  const std::string& Display() const { return m_display; }
  const std::string& Failure() const { return m_failure; }

  // Runs another X client on this display (xdotool, ...) to its end; true when it exits with 0.
  bool Run(const std::vector<std::string>& args) const {
    pid_t pid = -1;
    if (m_display.empty() || !Spawn(args, pid, m_display)) {
      return false;
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  static bool Spawn(const std::vector<std::string>& args, pid_t& pid, const std::string& display,
                    int keepFd = -1) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
      argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string(*e).rfind("DISPLAY=", 0) != 0) {
        env.emplace_back(*e);
      }
    }
    if (!display.empty()) {
      env.push_back("DISPLAY=" + display);
    }
    std::vector<char*> envp;
    for (std::string& e : env) {
      envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    static_cast<void>(keepFd);  // not close-on-exec: the child inherits it
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
  }

  bool StartServer() {
    int fds[2];
    if (pipe(fds) != 0) {
      m_failure = "no pipe";
      return false;
    }
    const std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                           "-screen",   "0",          "1280x1024x24",
                                           "-nolisten", "tcp",        "-noreset"};
    const bool spawned = Spawn(args, m_serverPid, "", fds[1]);
    close(fds[1]);
    if (!spawned) {
      close(fds[0]);
      m_serverPid = -1;
      m_failure = "Xvfb is not installed (scripts/install-deps installs it)";
      return false;
    }
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') {
      number += c;
    }
    close(fds[0]);
    if (number.empty()) {
      m_failure = "Xvfb did not start";
      return false;
    }
    m_display = ":" + number;
    return true;
  }

  void StartWindowManager() {
    // openbox runs its start-up command once it manages the screen.
    const std::string ready = m_folder + "/wm-ready";
    const std::vector<std::string> args = {"openbox", "--sm-disable", "--startup", "touch " + ready};
    if (!Spawn(args, m_wmPid, m_display)) {
      m_wmPid = -1;
      m_failure = "openbox is not installed (scripts/install-deps installs it)";
      m_display.clear();
      return;
    }
    for (int i = 0; i < 200 && !std::filesystem::exists(ready); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!std::filesystem::exists(ready)) {
      m_failure = "openbox did not start";
      m_display.clear();
    }
  }

  static void Stop(pid_t pid) {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
    }
  }

  std::string m_folder;
  std::string m_display;
  std::string m_failure;
  pid_t m_serverPid = -1;
  pid_t m_wmPid = -1;
};

// A second connection to the X server: another program, as far as the window manager and the
// windows under test know. It reads where frames really are and moves windows as wmctrl does.
class TXClient {
 public:
  explicit TXClient(const std::string& display) : m_connection(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(m_connection) == 0) {
      m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
  }
  ~TXClient() { xcb_disconnect(m_connection); }
  TXClient(const TXClient&) = delete;
  TXClient& operator=(const TXClient&) = delete;

  bool Connected() const { return m_root != 0; }

  // The outer rectangle on the screen of the window manager's frame around `window` (the window
  // itself when it has no frame): the ancestor just below the root.
  struct TRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
  };
  TRect FrameOf(xcb_window_t window) const {
    const xcb_window_t top = TopOf(window);
    TRect rect;
    xcb_get_geometry_reply_t* g =
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, top), nullptr);
    xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, top, m_root, 0, 0), nullptr);
    if (g != nullptr && t != nullptr) {
      // The border belongs to the frame's outside.
      rect = {t->dst_x - g->border_width, t->dst_y - g->border_width, g->width + 2 * g->border_width,
              g->height + 2 * g->border_width};
    }
    free(g);
    free(t);
    return rect;
  }

  // The window manager's frame around `window` (the ancestor just below the root), or the window
  // itself when it has none.
  xcb_window_t TopOf(xcb_window_t window) const {
    xcb_window_t top = window;
    for (;;) {
      xcb_query_tree_reply_t* tree =
          xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, top), nullptr);
      if (tree == nullptr) {
        break;
      }
      const xcb_window_t parent = tree->parent;
      free(tree);
      if (parent == m_root || parent == 0) {
        break;
      }
      top = parent;
    }
    return top;
  }

  // Whether `window` is on the screen (mapped, and its ancestors too); false once it is gone.
  bool IsViewable(xcb_window_t window) const {
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
    const bool viewable = a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE;
    free(a);
    return viewable;
  }

  // Asks the window manager to move the frame of `window` to x, y (_NET_MOVERESIZE_WINDOW with
  // north-west gravity, from a pager or tool, as wmctrl -e sends it).
  void MoveLikeWmctrl(xcb_window_t window, int x, int y) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom("_NET_MOVERESIZE_WINDOW");
    event.data.data32[0] = 1u | (1u << 8) | (1u << 9) | (2u << 12);  // gravity, x, y, source tool
    event.data.data32[1] = static_cast<uint32_t>(x);
    event.data.data32[2] = static_cast<uint32_t>(y);
    xcb_send_event(m_connection, 0, m_root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(m_connection);
  }

  // Moves the client window itself to x, y (a configure request the window manager carries out,
  // as xdotool windowmove does).
  void MoveLikeXdotool(xcb_window_t window, int x, int y) {
    const uint32_t values[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
    xcb_configure_window(m_connection, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(m_connection);
  }

  // Moves the pointer to x, y on the screen, as a user's hand would.
  void MovePointer(int x, int y) {
    xcb_warp_pointer(m_connection, XCB_NONE, m_root, 0, 0, 0, 0, static_cast<int16_t>(x),
                     static_cast<int16_t>(y));
    xcb_flush(m_connection);
  }

  // Asks the window manager to activate `window`, as a task bar does.
  void Activate(xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom("_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2;  // source: pager
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(m_connection, 0, m_root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(m_connection);
  }

  // Round trip: every request sent so far has reached the server.
  void Sync() { free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

 private:
  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(reply);
    return atom;
  }

  xcb_connection_t* m_connection;
  xcb_window_t m_root = 0;
};

// The server the test program started, or nullptr when none could start (then XServerFailure()
// says why).
inline const TXServer*& XServerForTests() {
  static const TXServer* server = nullptr;
  return server;
}
inline std::string& XServerFailure() {
  static std::string failure;
  return failure;
}
