#pragma once
#include <gtest/gtest.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "text/Format.h"

// A scratch firmware folder with files the simulated unit takes: each carries the revision
// marker the unit reports after the load ("J3REV=AB.CD"), HEX files written by objcopy.
class CFirmwareFolderFixture : public CTempFolder {
public:
    // Named as the folder would hold it ("j3m0136.hex"), carrying `revision` ("01.36").
    std::string Mcu(const std::string& name, const std::string& revision) const {
        std::vector<std::uint8_t> bytes(4, 0);  // the first word is the host's to reconcile
        Append(bytes, "mcu firmware J3REV=" + revision + " end");
        return MakeHex(name, 0x4000, bytes);
    }
    std::string Svga(const std::string& name, const std::string& revision) const {
        std::vector<std::uint8_t> bytes;
        Append(bytes, "svga firmware J3REV=" + revision + " end");
        bytes.resize(0x400, 0x5A);
        return MakeHex(name, 0x1D000000, bytes);
    }
    std::string Fpga(const std::string& name, int slot, const std::string& revision, size_t size = 3 * 528) const {
        std::string image = Format("J3SLOT=%d J3REV=%s ", slot, revision);
        image.resize(size, '\x3C');
        return Write(name, image);
    }

    static void Copy(const std::string& from, const std::string& to) {
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    }

    // The bytes as an Intel HEX file at `address`, written by objcopy.
    std::string MakeHex(const std::string& name, unsigned address, const std::vector<std::uint8_t>& bytes) const {
        const std::string bin = *this / (".image-" + name);
        std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const std::string hex = *this / name;
        const std::string command =
            Format("objcopy -I binary -O ihex --change-addresses=0x%X '%s' '%s'", address, bin, hex);
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::filesystem::remove(bin);
        return hex;
    }

private:
    static void Append(std::vector<std::uint8_t>& bytes, const std::string& text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
};
