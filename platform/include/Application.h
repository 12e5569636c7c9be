// SPDX-License-Identifier: MIT
// The application object: its signature, the message loop of the main thread and the
// quit protocol that asks every window before the loop ends.
#pragma once

#include <string>

#include "Looper.h"
#include "Messenger.h"

class BWindow;

class BApplication : public BLooper {
public:
    explicit BApplication(const char* signature);
    virtual ~BApplication();

    // Runs the message loop on the calling thread until the application has quit;
    // returns once every window has agreed and gone.
    virtual thread_id Run();
    virtual void Quit();
    bool QuitRequested() override;
    virtual void ReadyToRun();
    void DispatchMessage(BMessage* message) override;

    const char* Signature() const { return fSignature.c_str(); }
    int32 CountWindows() const;
    // Claims the display for this application's signature: false when another running
    // process of the same signature already has it. The claim ends with the process.
    bool ClaimDisplay();
    BWindow* WindowAt(int32 index) const;

private:
    bool _AskWindowsToQuit();

    std::string fSignature;
    bool fQuitting = false;
};

extern BApplication* be_app;
extern BMessenger be_app_messenger;
