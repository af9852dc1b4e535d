/*
 * Turns a comma-separated fault description into settings of a SimFaultPlan. Parse cuts the text
 * into items and hands each to ParseOne, which splits it at the equals sign, checks the value for
 * that fault name and either sets a field or appends a packet fault. All of this works on a copy
 * of the plan that replaces the original only when the whole text was good, so a bad item changes
 * nothing. The error text names the item and the form expected.
 */
#include "sim/FaultPlan.h"

#include <charconv>
#include <string_view>

namespace {

// Returns a view into the same text, empty when there is nothing but blanks; the text must outlive
// it.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool ParseUnsigned(std::string_view text, unsigned& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars takes no leading space or sign for an unsigned value and reports overflow.
    // Requiring ptr to reach the end also refuses "3x".
    return ec == std::errc() && ptr == end;
}

bool ParseFraction(std::string_view text, double& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Both bounds are allowed. "nan" parses as a number but fails the comparisons, so it is
    // refused too.
    return ec == std::errc() && ptr == end && value >= 0.0 && value <= 1.0;
}

// "P" or "P.B": packet number, optionally a byte index within it.
bool ParsePacketByte(std::string_view text, unsigned& packet, unsigned& byteIndex) {
    // The dot is required here: "3.17" gives packet 3 and byte 17, while a bare "3" is refused.
    const auto dot = text.find('.');
    if (dot == std::string_view::npos) return false;
    return ParseUnsigned(text.substr(0, dot), packet) && ParseUnsigned(text.substr(dot + 1), byteIndex);
}

bool ParseOne(std::string_view item, SimFaultPlan& plan, std::string& error) {
    const auto equals = item.find('=');
    // Without an equals sign, npos makes substr take the whole item as the name.
    const std::string_view name = Trim(item.substr(0, equals));
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : Trim(item.substr(equals + 1));
    const bool hasValue = equals != std::string_view::npos;
    // Returns false so that a caller can set the error and leave in one statement.
    auto bad = [&](const char* expected) {
        error = "fault \"" + std::string(item) + "\": expected " + expected;
        return false;
    };
    unsigned number = 0;
    if (name == "silent-after") {
        if (!ParseUnsigned(value, number)) return bad("silent-after=N (commands or packets answered first)");
        plan.silentAfter = number;
    } else if (name == "hang-up-after") {
        if (!ParseUnsigned(value, number)) return bad("hang-up-after=N (commands or packets answered first)");
        plan.hangUpAfter = number;
    } else if (name == "garble") {
        // In "0.25@7" the fraction is 0.25 and the seed 7. Without the @ the whole value is the
        // fraction and the plan's seed stays as it was.
        const auto at = value.find('@');
        double fraction = 0.0;
        if (!ParseFraction(value.substr(0, at), fraction)) return bad("garble=FRACTION[@SEED], FRACTION from 0 to 1");
        if (at != std::string_view::npos) {
            if (!ParseUnsigned(value.substr(at + 1), number)) return bad("garble=FRACTION@SEED with a whole SEED");
            plan.garbleSeed = number;
        }
        plan.garbleFraction = fraction;
    } else if (name == "reset-speed") {
        if (!ParseUnsigned(value, number) || (number != 4800 && number != 9600 && number != 19200 && number != 38400))
            return bad("reset-speed=4800, 9600, 19200 or 38400");
        plan.resetSpeed = number;
    } else if (name == "reject") {
        SimPacketFault fault;
        fault.kind = SimPacketFault::Kind::Reject;
        // "5x3" means packet 5 with a count of 3. A count of zero is refused, and without the x
        // the count keeps the default of SimPacketFault.
        const auto times = value.find('x');
        if (!ParseUnsigned(value.substr(0, times), fault.packet) ||
            (times != std::string_view::npos &&
             (!ParseUnsigned(value.substr(times + 1), fault.count) || fault.count == 0)))
            return bad("reject=PACKET or reject=PACKETxCOUNT");
        // Packet faults add up, so one text may name several; for the single settings, such as
        // silent-after, the last one given wins.
        plan.packets.push_back(fault);
    } else if (name == "drop-byte" || name == "corrupt-byte") {
        SimPacketFault fault;
        fault.kind = name == "drop-byte" ? SimPacketFault::Kind::DropByte : SimPacketFault::Kind::CorruptByte;
        if (!ParsePacketByte(value, fault.packet, fault.byteIndex)) return bad("PACKET.BYTE, for example 3.17");
        plan.packets.push_back(fault);
    } else if (name == "lose-ack" || name == "hang-up-at") {
        SimPacketFault fault;
        fault.kind = name == "lose-ack" ? SimPacketFault::Kind::LoseAck : SimPacketFault::Kind::HangUp;
        if (!ParseUnsigned(value, fault.packet)) return bad("a packet number, for example lose-ack=4");
        plan.packets.push_back(fault);
    } else if (name == "boot-loader") {
        // The test is for the equals sign, so "boot-loader=" with nothing behind it is refused as
        // well.
        if (hasValue) return bad("boot-loader without a value");
        plan.startInBootLoader = true;
    } else if (name == "final-f") {
        if (hasValue) return bad("final-f without a value");
        SimPacketFault fault;
        fault.kind = SimPacketFault::Kind::FinalF;
        plan.packets.push_back(fault);
    } else {
        error = "unknown fault \"" + std::string(name) +
                "\"; known: silent-after, hang-up-after, garble, reset-speed, boot-loader, reject, drop-byte, "
                "corrupt-byte, lose-ack, hang-up-at, final-f";
        return false;
    }
    return true;
}

}  // namespace

bool SimFaultPlan::Parse(const std::string& text, std::string& error) {
    // Starting from the present plan lets repeated calls add to what earlier ones set.
    SimFaultPlan result = *this;
    std::string_view rest = text;
    bool any = false;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view item = Trim(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        // Empty items are skipped, so a doubled or trailing comma does no harm; a text of nothing
        // but commas and blanks ends in the error below.
        if (item.empty()) continue;
        if (!ParseOne(item, result, error)) return false;
        any = true;
    }
    if (!any) {
        error = "empty fault; give one or more faults separated by commas, for example silent-after=3";
        return false;
    }
    *this = std::move(result);
    return true;
}
