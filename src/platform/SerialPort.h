// The serial-port control the serial console and the firmware upgrade hold,
// with the shape of the desktop's communications control, on QSerialPort.
//
// Use (the upgrade does the same as the console):
//
//     platform::SerialPort port;                 // closed
//     port.CommPort = 2;                         // COM2
//     port.RTSEnable = port.DTREnable = true;    // applied when the port opens
//     port.SetSettings("9600,N,8,1");            // false for a malformed text
//     if (!port.Open()) { /* "COM non disponibile." */ }
//     port.FlushInput();                         // drop what came before
//     port.OnComm = [&](int event) {             // on the UI thread
//         if (event == platform::SerialPort::comEvReceive) RxBuffer += port.Input();
//     };
//     port.Output("Configuration\r");
//
// Which device a port is: COM1 is /dev/ttyS0 and COM2 /dev/ttyS1, unless
//   - the environment variable MARBECK_COM1 (MARBECK_COM2, ...) names another
//     device, e.g. MARBECK_COM1=/dev/ttyUSB0, or
//   - the settings file ($XDG_CONFIG_HOME/Marbeck/marbeck-config.conf) has
//     [serial] COM1=/dev/ttyUSB0,
//   - or a test pointed the port at a device (a pty) with SetComPortDevice.
// The test's choice wins, then the environment, then the settings file.
#pragma once

#include <QObject>
#include <functional>
#include <string>

class QSerialPort;

namespace platform {

// Why a port did not open, as far as the system tells.
enum class SerialOpenFailure { None, Missing, Busy, NoPermission, Other };

class SerialPort : public QObject {
    Q_OBJECT
public:
    // Communication event codes as the desktop's control numbers them.
    static constexpr int comEvReceive = 2;

    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    int CommPort = 1;          // 1 = COM1; read when the port opens
    bool RTSEnable = false;    // applied when the port opens
    bool DTREnable = false;
    int InputLen = 0;          // bytes one Input() takes; 0 = everything waiting

    // "baud,parity,data bits,stop bits", e.g. "9600,N,8,1" (parity N, E, O,
    // M or S; stop bits 1, 1.5 or 2). False, and nothing changes, when the
    // text is not such a line setting.
    bool SetSettings(const std::string& settings);
    std::string Settings() const { return settings_; }

    // Opens the device of CommPort with the settings. False when it is
    // missing, busy or refuses the settings; ErrorText() says why, and
    // Failure() which of those it was.
    bool Open();
    bool IsOpen() const;
    void Close();
    std::string ErrorText() const { return error_; }
    SerialOpenFailure Failure() const { return failure_; }
    // The device the port opened (or would open).
    std::string Device() const;

    // Discards whatever has been received and not read.
    void FlushInput();
    // Bytes received and not read yet.
    int InBufferCount() const;
    // Takes InputLen bytes (all when 0) of what has been received.
    std::string Input();
    // Writes the bytes as they are. False when the port is closed.
    bool Output(const std::string& bytes);

    // Communication events, on the UI thread: comEvReceive when bytes came.
    std::function<void(int event)> OnComm;
    // The line failed or went away (device removed or closed at the far end
    // of a pty, read or write error), with the system's reason. The port is
    // closed when this comes; LineLost() stays true until the next Open().
    std::function<void(const std::string& why)> OnLineLost;
    bool LineLost() const { return lineLost_; }

private:
    QSerialPort* port_;
    std::string settings_ = "9600,N,8,1";
    std::string error_;
    SerialOpenFailure failure_ = SerialOpenFailure::None;
    bool lineLost_ = false;
    void Lost(const std::string& why);
};

// Which failure a refused open of `device` was: the device missing, this
// user without read and write permission on it, or (Qt's permission error
// with the permission there) held by another program or port object. Asks
// the file system only; the device is not opened again.
SerialOpenFailure ClassifyOpenFailure(const std::string& device, bool qtPermissionError);
// The group that owns the device ("dialout"), "" when unknown.
std::string DeviceGroup(const std::string& device);
// Why COM<port> (its device) did not open, in Italian with what to do next
// (UTF-8): what the "COM non disponibile" boxes add to their design text.
std::string OpenFailureText(int port, const std::string& device, SerialOpenFailure failure,
                            const std::string& systemText);

// The device of COM<port> as the rules above give it.
std::string ComPortDevice(int port);
// Points COM<port> at a device for this run (tests: a pty); "" forgets it.
void SetComPortDevice(int port, const std::string& device);

} // namespace platform
