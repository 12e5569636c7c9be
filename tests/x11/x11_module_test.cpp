// SPDX-License-Identifier: MIT
// The program on X11 loads the X11 back end's module and the X11 client libraries, and
// none of Wayland's: each display's libraries come with its module alone.
#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "X11TestSupport.h"

using namespace x11test;

namespace {

std::string Maps(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/maps");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

TEST(X11Module, TheProgramLoadsTheX11ModuleAndNoWaylandLibrary)
{
    Xvfb server;
    ASSERT_TRUE(server.Start()) << server.Error();
    char folder[] = "/tmp/calventide-module-test.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Its settings in a folder of its own; it is never told to do anything, and is ended
    // by its pid.
    pid_t pid = server.Spawn({ PROGRAM_PATH },
        { std::string("XDG_CONFIG_HOME=") + folder, "WAYLAND_DISPLAY=", "CALVENTIDE_DISPLAY=x11" });
    ASSERT_GT(pid, 0);
    // Up once its two windows are on the screen: the backdrop and the dialog.
    EXPECT_TRUE(WaitUntil(
        [&] {
            xcb_connection_t* c = server.Connection();
            xcb_query_tree_reply_t* tree
                = xcb_query_tree_reply(c, xcb_query_tree(c, server.Root()), nullptr);
            int shown = 0;
            for (int i = 0; tree && i < xcb_query_tree_children_length(tree); i++)
                shown += Viewable(c, xcb_query_tree_children(tree)[i]) ? 1 : 0;
            free(tree);
            return shown >= 2;
        },
        10000))
        << "the program never showed its windows";
    std::string maps = Maps(pid);
    kill(pid, SIGTERM);
    Xvfb::Wait(pid, 5000);
    rmdir(folder);
    EXPECT_NE(maps.find("libcalventide-x11.so"), std::string::npos);
    EXPECT_NE(maps.find("libxcb.so"), std::string::npos);
    EXPECT_EQ(maps.find("libwayland-client"), std::string::npos);
    EXPECT_EQ(maps.find("libcalventide-wayland.so"), std::string::npos);
}
