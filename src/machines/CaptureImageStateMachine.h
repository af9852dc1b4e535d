#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/CommandStates.h"
#include "files/Bitmap.h"
#include "model/ICaptureImageStateMachine.h"
#include "text/Hex.h"
#include "text/MessageTable.h"
#include "text/StringTable.h"

// Sends "#BMP;" and takes the 14-byte file header into the machine's staging area. A header
// that starts with "BM" ends the wait; the machine then allocates the picture (or refuses it).
template <class T>
class CReadBitmapFileHeaderState : public CCommandResponseState<T> {
public:
    CReadBitmapFileHeaderState(T* machine, const char* name, CState<T>* next)
        : CCommandResponseState<T>(machine, name, next, 500, "#BMP;", J3_E_BITMAP_INCOMPLETE) {}

    void Initialize() override {
        T& machine = *this->m_machine;
        machine.SetReceiveBuffer(machine.m_fileHeader.data(), kBitmapFileHeaderSize, 0);
        this->Host().m_terminators = GetTerminators();
    }
    const char* GetTerminators() const override { return ";"; }
    BOOL IsValidResponse() override {
        const T& machine = *this->m_machine;
        return machine.Received() >= kBitmapFileHeaderSize && machine.m_fileHeader[0] == 'B' &&
               machine.m_fileHeader[1] == 'M';
    }
    void OnSuccess() override {
        if (this->m_machine->AcceptFileHeader()) this->Next();
    }
    void OnTimeout() override { this->m_machine->EndReading(this->m_errorCode); }
};

// The info header and the colour table: every piece must follow the last within 500 ms.
template <class T>
class CReadBitmapHeaderState : public CDelayState<T> {
public:
    CReadBitmapHeaderState(T* machine, const char* name, CState<T>* next)
        : CDelayState<T>(machine, name, next, 500), m_errorCode(J3_E_BITMAP_INCOMPLETE) {}

    void OnResponse() override {
        T& machine = *this->m_machine;
        CStateHost<T>& host = this->Host();
        host.KillMachineTimer();
        const DWORD received = machine.Received();
        const DWORD offset = machine.PixelOffset();
        if (received < offset) {
            host.DisplayStatus(IDS_READING_BITMAP_HEADER, offset - received);
            host.ArmTimer(this->m_delay);
            return;
        }
        if (!machine.AcceptInfoHeader()) return;
        CModel& model = this->Model();
        if (!machine.Publish(model.ProgressPosition, DWORD{0})) return;
        if (!machine.Publish(model.ProgressRange, machine.BitmapSize() - offset)) return;
        this->Next();
    }
    void OnTimeout() override { this->m_machine->EndReading(m_errorCode); }

    DWORD m_errorCode;
};

// The pixel rows. Progress (on which the page redraws) is published at most once per 512 bytes
// and always at the end.
template <class T>
class CReadBitmapPixelsState : public CDelayState<T> {
public:
    static constexpr DWORD kProgressStep = 512;

    CReadBitmapPixelsState(T* machine, const char* name, CState<T>* next)
        : CDelayState<T>(machine, name, next, 500), m_errorCode(J3_E_BITMAP_INCOMPLETE) {}

    void Initialize() override { m_lastReported = 0; }
    // The header's last read may have brought pixel bytes, even all of them: they count (and
    // are drawn) now, since no later read may come to announce them.
    void Execute() override {
        CDelayState<T>::Execute();
        const T& machine = *this->m_machine;
        if (machine.Received() > machine.PixelOffset()) OnResponse();
    }
    void OnResponse() override {
        T& machine = *this->m_machine;
        CStateHost<T>& host = this->Host();
        host.KillMachineTimer();
        const DWORD pixels = machine.Received() - machine.PixelOffset();
        const DWORD total = machine.BitmapSize() - machine.PixelOffset();
        if (pixels > m_lastReported + kProgressStep || pixels >= total) {
            m_lastReported = pixels;
            if (!machine.Publish(this->Model().ProgressPosition, pixels)) return;
        }
        if (pixels >= total)
            this->Next();
        else
            host.ArmTimer(this->m_delay);
    }
    void OnTimeout() override { this->m_machine->EndReading(m_errorCode); }

    DWORD m_errorCode;
    DWORD m_lastReported = 0;
};

// "AI;", and "IF;" when the answer asks for it. Silence is no failure: the picture is complete.
template <class T>
class CQueryTransceiverInfoState : public CCommandOptionalResponseState<T> {
public:
    CQueryTransceiverInfoState(T* machine, const char* name, CState<T>* next)
        : CCommandOptionalResponseState<T>(machine, name, next, 200, "AI;") {}

    void Initialize() override {
        m_infoAsked = false;
        CCommandOptionalResponseState<T>::Initialize();
    }
    const char* GetTerminators() const override { return ";"; }
    BOOL IsValidResponse() override {
        const std::string& response = this->Host().m_response;
        return StartsWith(response, "AI") || StartsWith(response, "IF");
    }
    void OnValidResponse() override {
        const std::string& response = this->Host().m_response;
        // "IF;" is asked once: a unit that answers it with another "AI" answer would otherwise
        // keep the run going for ever.
        if (!m_infoAsked && StartsWith(response, "AI") && !EqualsNoCase(response, "AI0;")) {
            m_infoAsked = true;
            if (this->Host().SendCommand("IF;")) this->Host().ArmTimer(this->m_delay);
            return;
        }
        this->OnSuccess();
    }

    bool m_infoAsked = false;

private:
    static bool StartsWith(const std::string& text, const char* prefix) {
        for (size_t i = 0; prefix[i] != '\0'; ++i)
            if (i >= text.size() || AsciiUpper(text[i]) != prefix[i]) return false;
        return true;
    }
    static bool EqualsNoCase(const std::string& text, const std::string& upper) {
        return text.size() == upper.size() && StartsWith(text, upper.c_str());
    }
};

class CCaptureImageStateMachine final : public CStateMachine<CCaptureImageStateMachine, ICaptureImageStateMachine> {
public:
    static constexpr UINT_PTR kTimerId = 18;

    explicit CCaptureImageStateMachine(CModel& model);

    BOOL Start() override;
    // The unit cannot be stopped once it sends the picture, and a line it still fills answers
    // nothing: a cancel while the picture arrives takes the rest (up to 270 s at 4800 bit/s),
    // so the next job finds the line free, and ends the run as cancelled then, or as soon as
    // the line falls silent.
    BOOL Cancel() override;
    // For the reading states when the line fell silent: a cancelled run ends as cancelled,
    // any other fails with `code`.
    void EndReading(DWORD code);
    // While the bitmap arrives the bytes go straight into the receive window; the transceiver
    // answers are text.
    LRESULT OnSerialEvent(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;

    // The receive window: `size` bytes from `buffer`, the first `alreadyReceived` of them in.
    void SetReceiveBuffer(std::uint8_t* buffer, DWORD size, DWORD alreadyReceived);
    DWORD Received() const { return static_cast<DWORD>(m_receiveEnd - m_receiveBuffer); }
    // Of the accepted file header.
    DWORD BitmapSize() const { return m_header.bfSize; }
    DWORD PixelOffset() const { return m_header.bfOffBits; }

    // For the file-header state: replaces the model's picture by a zeroed block of the staged
    // header's size that starts with that header, and makes it the receive window. FALSE when
    // the run has failed (a refused header, no memory) or the machine was released meanwhile.
    bool AcceptFileHeader();
    // For the header state, once the pixel offset is reached: the info header and colour table
    // must describe a picture that fits the block. Otherwise the picture is withdrawn from the
    // model and the run fails (FALSE, also when the machine was released meanwhile).
    bool AcceptInfoHeader();
    // Sets a model value and tells its subscribers; FALSE when one of them released this
    // machine, which must then not be touched.
    template <class V, class X>
    bool Publish(CObservableValue<V>& value, X&& newValue) {
        const std::weak_ptr<const char> alive = m_alive;
        value.Set(std::forward<X>(newValue));
        return !alive.expired();
    }

    std::array<std::uint8_t, kBitmapFileHeaderSize> m_fileHeader{};
    DWORD m_receiveSize = 0;
    std::uint8_t* m_receiveBuffer = nullptr;
    std::uint8_t* m_receiveEnd = nullptr;

private:
    using Self = CCaptureImageStateMachine;

    bool IsReadingBitmap() const;

    BitmapFileHeader m_header;
    // The block being filled. The model's CapturedImage shares it read-only, so the page sees
    // the rows as they arrive, and the block outlives this machine when the page lets it go.
    std::shared_ptr<std::vector<std::uint8_t>> m_image;
    // Expires with the machine, so code that told others something can tell whether it still runs.
    std::shared_ptr<const char> m_alive = std::make_shared<const char>(0);
    CReadBitmapFileHeaderState<Self> m_readFileHeader;
    CReadBitmapHeaderState<Self> m_readHeader;
    CReadBitmapPixelsState<Self> m_readPixels;
    CQueryTransceiverInfoState<Self> m_queryTransceiverInfo;
};

// Puts a new capture machine in the model's task slot; null while another task machine runs.
ICaptureImageStateMachine* CreateCaptureImageMachine(CModel& model);
