#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

// A real FTP server on 127.0.0.1 for the download tests: Debian's pyftpdlib, anonymous and
// read-only, either as it comes or with the misbehaviours of ftp_test_server.py.
class CFtpServerProcess {
public:
    // The stock server serving `root`.
    bool Start(const std::string& root) {
        if (!m_process.Start({"/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", "0", "-d", root})) {
            return false;
        }
        const std::string marker = "starting FTP server on 127.0.0.1:";
        if (!m_process.WaitForStderr(marker, 20000) || !m_process.WaitForStderr(", pid", 5000)) return false;
        const std::string& err = m_process.Stderr();
        m_port = static_cast<unsigned>(std::atoi(err.c_str() + err.find(marker) + marker.size()));
        return m_port != 0;
    }
    // The scripted server with its options (see the script).
    bool StartScripted(const std::string& root, const std::vector<std::string>& options) {
        std::vector<std::string> argv = {
            "/usr/bin/python3", std::string(J3_SOURCE_DIR) + "/tests/support/ftp_test_server.py", "--root", root};
        argv.insert(argv.end(), options.begin(), options.end());
        if (!m_process.Start(argv)) return false;
        const std::string line = m_process.ReadLine(20000);
        if (line.rfind("port ", 0) != 0) return false;
        m_port = static_cast<unsigned>(std::atoi(line.c_str() + 5));
        return m_port != 0;
    }
    unsigned Port() const { return m_port; }
    std::string Url() const { return "ftp://127.0.0.1:" + std::to_string(m_port) + "/"; }

    // How many downloads of `name` the stock server logged as complete so far.
    int CompletedDownloads(const std::string& name) {
        m_process.Drain();
        const std::string needle = "/J3/firmware/" + name + " completed=1";
        int count = 0;
        const std::string& err = m_process.Stderr();
        for (size_t at = err.find(needle); at != std::string::npos; at = err.find(needle, at + 1)) ++count;
        return count;
    }

private:
    CChildProcess m_process;
    unsigned m_port = 0;
};

// Intel HEX text that objcopy wrote for `size` bytes counting up from `first`.
inline std::string ObjcopyHex(const std::string& scratchFolder, size_t size, unsigned char first) {
    const std::string bin = scratchFolder + "/objcopy-in.bin", hex = scratchFolder + "/objcopy-out.hex";
    {
        std::ofstream out(bin, std::ios::binary);
        for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(first + i));
    }
    const std::string command = "objcopy -I binary -O ihex '" + bin + "' '" + hex + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command << " (binutils)";
    std::ifstream in(hex, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::remove(bin.c_str());
    std::remove(hex.c_str());
    return text;
}
