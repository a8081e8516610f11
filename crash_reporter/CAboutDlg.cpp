/*
 * Shows the About box modally as a child of the given dialog host.
 */
#include "CAboutDlg.h"

#include "FaultSenderResources.h"

namespace kelo::crash {

// The host runs the About template with this handler, and the box's result is passed back
// unchanged.
int CAboutDlg::DoModal(DialogHost& parent) {
    return parent.runChildDialog(aboutBoxTemplate(), *this);
}

} // namespace kelo::crash
