// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The host's side of an embedded VST3 view, on any platform: it follows the view's own resize
// requests, its window first, then the view, as hosts do.
#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/gui/iplugview.h"

namespace vst3test
{
class HostFrameBase : public Steinberg::IPlugFrame
{
public:
    virtual ~HostFrameBase() = default;

    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override
    {
        resizeWindow (newSize->getWidth(), newSize->getHeight());
        return view->onSize (newSize);
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        if (queryMore (iid, obj) == Steinberg::kResultOk)
            return Steinberg::kResultOk;
        if (Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::IPlugFrame::iid) || Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::FUnknown::iid))
        {
            *obj = this;
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

protected:
    virtual void resizeWindow (int width, int height) = 0;
    // Another interface the host hands out through its frame (the run loop on Linux).
    virtual Steinberg::tresult queryMore (const Steinberg::TUID, void**) { return Steinberg::kNoInterface; }
};
} // namespace vst3test
