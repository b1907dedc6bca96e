// --settings FILE: the window opens with the file's settings made on the pages of
// the receivers it names, as if the operator had made them, so that the save
// question lists them and Undo goes back to what each receiver reported.
#pragma once

#include <memory>

#include "formservices.h"
#include "settingsfile.h"

class TWinMorvenixForm;

// Each receiver the file names gets its settings as it registers; one that the
// page cannot hold them on is left as reported, and the error is said on standard
// error and in an error box.
void EditFromSettingsFile(TFormServices& services, std::shared_ptr<const TSettingsFile> file);

// When the window's search ends, the ports the file has a section for that no
// receiver answered on are said on standard error.
void ReportUnansweredSections(TWinMorvenixForm& form, std::shared_ptr<const TSettingsFile> file);
