/*
 * Takes pictures of the FTP dialog after a complete copy, after a damaged file and with no server
 * to reach. A local FTP server is started as a child process on a temporary folder, and its port
 * is read from its log. SaveAtEnd runs one dialog per picture and saves it from inside the
 * dialog's own event loop. The server has to run before its address goes into the model, and the
 * temporary folder is removed only after it has ended.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "Shots.h"
#include "ui/FtpDlg.h"
#include "ui/MainFrame.h"
#include "ui/RichEditCtrlContext.h"

extern char** environ;

namespace {

// Debian's pyftpdlib serving a made-up maker's directory on 127.0.0.1, for the pictures only.
class CShotFtpServer {
public:
    // Starts the server and waits up to 20 seconds for its port. `root` must exist already, since
    // the log is created in it. On failure m_port stays 0 and Url() is empty.
    explicit CShotFtpServer(const std::filesystem::path& root) {
        const std::string log = (root / "server.log").string(), served = (root / "served").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // Its log goes to a file: a pipe nobody reads would stop the server once it is full.
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Port 0 lets the system choose a free port, so the real number has to come from the log.
        const char* argv[] = {"/usr/bin/python3", "-m",   "pyftpdlib", "-i", "127.0.0.1", "-p", "0", "-d",
                              served.c_str(),     nullptr};
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        const std::string marker = "starting FTP server on 127.0.0.1:";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (m_pid > 0 && m_port == 0 && std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(log);
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            const size_t at = text.find(marker);
            // The text after the number must be there too: a log read while it is being written
            // could end inside the number and give a port cut short.
            if (at != std::string::npos && text.find(", pid", at) != std::string::npos) {
                m_port = static_cast<unsigned>(std::atoi(text.c_str() + at + marker.size()));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the server is starting
            }
        }
    }
    // Waiting after the signal leaves no zombie and makes sure the server is done with its folder
    // before the caller deletes it.
    ~CShotFtpServer() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    std::string Url() const { return m_port ? "ftp://127.0.0.1:" + std::to_string(m_port) + "/" : std::string(); }

private:
    pid_t m_pid = -1;
    unsigned m_port = 0;
};

// Intel HEX text for `lines` data records of 16 bytes.
std::string HexText(unsigned lines, unsigned seed) {
    std::string text;
    for (unsigned line = 0; line < lines; ++line) {
        const unsigned address = line * 16;
        // The sum starts with the byte count 16 and both address bytes; the record type 0 adds
        // nothing. The address has four hex digits, so at most 4096 lines fit.
        unsigned sum = 16 + (address >> 8) + (address & 0xFF);
        char record[64];
        int n = std::snprintf(record, sizeof record, ":10%04X00", address);
        for (unsigned i = 0; i < 16; ++i) {
            const unsigned byte = (seed + line * 16 + i) & 0xFF;
            sum += byte;
            n += std::snprintf(record + n, sizeof record - static_cast<size_t>(n), "%02X", byte);
        }
        // The outer mask matters when the low byte of the sum is 0: 0x100 - 0 would otherwise
        // print as three digits.
        std::snprintf(record + n, sizeof record - static_cast<size_t>(n), "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += record;
    }
    return text + ":00000001FF\r\n";
}

void Write(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Runs the dialog; `atEnd` says when its picture is taken; it then closes (or closes itself).
void SaveAtEnd(CShotContext& shots, const QString& name, const std::function<bool(CFtpDlg&)>& atEnd) {
    CFtpDlg dialog(shots.Model(), &shots.Frame());
    // exec() blocks, so the waiting is queued first and starts once the dialog's event loop runs.
    QTimer::singleShot(0, &dialog, [&] {
        if (shots.WaitFor([&] { return atEnd(dialog); }, 30000)) {
            shots.Save(&dialog, name);
        } else {
            std::fprintf(stderr, "j3shots: %s did not reach its end\n", qPrintable(name));
        }
        // The dialog may have closed itself by now, and it is closed here only when its button
        // already reads "Close".
        if (dialog.isVisible() && dialog.CancelButton()->text() == "Close") dialog.close();
    });
    dialog.exec();
}

}  // namespace

J3_SHOTS(Ftp) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("j3shots-ftp-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    const std::filesystem::path served = root / "served/J3/firmware", local = root / "firmware";
    std::filesystem::create_directories(served);
    std::filesystem::create_directories(local);
    // This file is the same in both folders, so of the five files served four are left to copy,
    // the count that the first picture waits for.
    Write(local / "j3m0139.hex", HexText(64, 1));
    Write(served / "j3m0139.hex", HexText(64, 1));
    Write(served / "j3m0140.hex", HexText(96, 2));
    Write(served / "j3s0212.hex", HexText(80, 3));
    Write(served / "j3f0_0105.bin", std::string(4096, '\x5A'));
    Write(served / "j3fwnotes.rtf", "{\\rtf1 Release notes}");
    CModel& model = shots.Model();
    model.FirmwareFolder.Set(local.string());
    model.Trace.Set(0);
    {
        // The inner block ends the server before the last picture and before the folder is
        // removed.
        CShotFtpServer server(root);
        if (server.Url().empty()) {
            std::fprintf(stderr, "j3shots: pyftpdlib did not start; no pictures of the copy\n");
        } else {
            model.FtpServer.Set(server.Url());
            // A clean run closes the dialog by itself: its picture is taken at the count line.
            SaveAtEnd(shots, "FtpDialog-Copied", [](CFtpDlg& dialog) {
                return dialog.Log()->toPlainText().contains("Copied 4 files from Ulvanter");
            });
            // A damaged HEX file on the server: three tries, then the dialog stays with "Close".
            Write(served / "j3s0213.hex", ":10000000ZZ\r\n");
            SaveAtEnd(shots, "FtpDialog-FileFailed",
                      [](CFtpDlg& dialog) { return dialog.CancelButton()->text() == "Close"; });
        }
    }
    // Port 1 on this machine normally has no listener, so the connection fails without any server
    // being involved.
    model.FtpServer.Set("ftp://127.0.0.1:1/");
    SaveAtEnd(shots, "FtpDialog-ServerDown", [](CFtpDlg& dialog) { return dialog.CancelButton()->text() == "Close"; });
    std::filesystem::remove_all(root);
}
