// SPDX-License-Identifier: MIT
// The demo program: the application object, its main form and the message
// loop, which ends when the main form closes.
#include "demounit.h"
#include "platform/application.h"

int main(int argc, char** argv) {
    TApplication application(argc, argv);
    application.CreateForm(VantorDemoForm);
    // 0 once the main form has closed; 1 only when its resource could not
    // be read (the error box has been shown then).
    return application.Run();
}
