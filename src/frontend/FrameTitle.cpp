#include "frontend/FrameTitle.h"

#include "text/Format.h"
#include "text/StringTable.h"

std::string FormatFrameTitle(const std::string& programTitle, CModel& model) {
    std::string title = programTitle;
    if (model.SerialNumber.Get() != SERIAL_NUMBER_UNKNOWN)
        title += Format(IDS_TITLE_SERIAL_NUMBER, model.SerialNumber.Get());
    const std::string& port = model.Port.Get();
    if (!port.empty()) {
        if (model.PortOpen.Get())
            title += Format(IDS_TITLE_PORT_OPEN, port, model.PortSpeed.GetValue());
        else if (model.GetPortGoneError() != 0)
            title += Format(IDS_TITLE_PORT_GONE, port);
        else
            title += Format(IDS_TITLE_PORT_CLOSED, port);
    }
    return title;
}
