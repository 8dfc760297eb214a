#pragma once

#include "terminal/core/cell.h"
#include "terminal/core/modes.h"

namespace vk::terminal {

class Buffer;

// The read-only view of a terminal that the input and mouse handlers and the
// view use.
class TerminalState {
public:
    virtual int viewWidth() const = 0;
    virtual int viewHeight() const = 0;
    virtual const Buffer& buffer() const = 0;
    virtual bool isUsingAltBuffer() const = 0;
    virtual const CursorStyle& cursorStyle() const = 0;

    virtual bool lineFeedMode() const = 0;
    virtual bool originMode() const = 0;
    virtual bool autoWrapMode() const = 0;
    virtual bool cursorVisibleMode() const = 0;
    virtual bool cursorKeysMode() const = 0;
    virtual bool appKeypadMode() const = 0;
    virtual bool bracketedPasteMode() const = 0;
    virtual MouseMode mouseMode() const = 0;
    virtual MouseReportMode mouseReportMode() const = 0;

protected:
    ~TerminalState() = default;
};

}  // namespace vk::terminal
