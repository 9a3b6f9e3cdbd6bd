#!/usr/bin/env python3
"""scripts/check-layers.py run on small fake src/ trees written for each case."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers.py")


def run(tree):
    """Writes {path: text} under a fresh src/ and runs the check on it: (exit code, output)."""
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src")
        os.makedirs(src)
        for path, text in tree.items():
            full = os.path.join(src, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, SCRIPT, "--src", src], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


def includes(*headers):
    return "".join(f'#include "{h}"\n' for h in headers) + "int x;\n"


# A tree that keeps every rule: downward edges, a one-way edge within a layer, library headers,
# a subfolder including its own folder, programs below their ceilings. No lists/ folder.
CLEAN = {
    "platform/ZpEvent.h": includes("gtest/gtest.h"),
    "foundation/TzpLock.h": includes("platform/ZpEvent.h"),
    "net/TzpSocket.cpp": includes("foundation/TzpLock.h", "net/TzpSocket.h"),
    "protocol/ZpCommand.h": includes("net/TzpSocket.h"),
    "storage/TzpClientData.cpp": includes("protocol/ZpCommand.h"),
    "session/TzpClientMgr.cpp": includes("model/TzpUserMgr.h", "storage/TzpClientData.h"),
    "model/TzpUserMgr.cpp": includes("storage/TzpClientData.h"),
    "server/main.cpp": includes("protocol/ZpCommand.h", "server/TzpServer.h"),
    "tools/main.cpp": includes("storage/TzpClientData.h"),
    "cli/main.cpp": includes("session/TzpClientMgr.h", "model/TzpUserMgr.h"),
    "ZpControls/ZpIM/TzpHeadList.cpp": includes("ZpControls/TzpScrollControl.h", "foundation/TzpLock.h"),
    "app/main.cpp": includes("ZpControls/ZpIM/TzpHeadList.h", "session/TzpClientMgr.h", "lists/TfamList.h"),
}


class CheckLayersTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, out = run(CLEAN)
        self.assertEqual(code, 0, out)

    def test_faults_are_listed_with_file_and_line(self):
        # (case, extra files, text expected in the output)
        cases = [
            ("upward include", {"foundation/TzpPacket.cpp": "// packet\n" + includes("net/TzpSocket.h")},
             ["foundation (layer 1) includes net (layer 2)", "src/foundation/TzpPacket.cpp:2:"]),
            ("include of a missing higher folder", {"storage/TzpLog.cpp": includes("lists/TfamList.h")},
             ["storage (layer 5) includes lists (layer 11)", "src/storage/TzpLog.cpp:1:"]),
            ("server above its ceiling", {"server/TzpStore.h": includes("storage/TzpSqliteDb.h")},
             ["server (layer 9) includes storage (layer 5), above its limit 3", "src/server/TzpStore.h:1:"]),
            ("tools above its ceiling", {"tools/dump.cpp": includes("session/TzpGlobalVars.h")},
             ["tools (layer 9) includes session (layer 8), above its limit 5"]),
            ("program including another program", {"cli/ZpJson.cpp": includes("server/TzpServer.h")},
             ["cli (layer 9) includes server (layer 9), above its limit 8"]),
            ("circle within one layer", {"model/TzpUserMgr.h": includes("filetransfer/TzpFile.h"),
                                         "filetransfer/TzpFile.cpp": includes("model/TzpUser.h")},
             ["circle between filetransfer, model", "model -> filetransfer: src/model/TzpUserMgr.h:1:",
              "filetransfer -> model: src/filetransfer/TzpFile.cpp:1:"]),
            ("circle of three", {"chat/TzpChat.cpp": includes("model/X.h"),
                                 "filetransfer/TzpFile.cpp": includes("chat/TzpChat.h"),
                                 "model/TzpTeam.cpp": includes("filetransfer/TzpFile.h")},
             ["circle between chat, filetransfer, model"]),
            ("folder without a layer", {"widgets/TzpButton.cpp": includes("platform/ZpEvent.h")},
             ["folder widgets/ has no layer"]),
        ]
        for name, extra, expected in cases:
            with self.subTest(name):
                code, out = run({**CLEAN, **extra})
                self.assertEqual(code, 1, out)
                for text in expected:
                    self.assertIn(text, out)

    def test_upward_edge_of_a_circle_is_marked(self):
        code, out = run({**CLEAN, "storage/TzpClientConfig.cpp": includes("session/TzpGlobalVars.h")})
        self.assertEqual(code, 1, out)
        self.assertIn("storage -> session [upward]", out)
        self.assertIn("session -> storage: ", out)
        self.assertNotIn("session -> storage [upward]", out)

    def test_missing_tree_is_an_error(self):
        done = subprocess.run([sys.executable, SCRIPT, "--src", "/nonexistent/src"], capture_output=True, text=True)
        self.assertEqual(done.returncode, 2)


if __name__ == "__main__":
    unittest.main()
