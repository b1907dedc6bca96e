/*
 * Hooks a parsed settings file into the window's form services and its search-ended signal; both
 * lambdas share ownership of the file, so it outlives the caller's pointer.
 */
#include "settingsoption.h"

#include <QTimer>
#include <cstdio>

#include "commandline.h"
#include "comport.h"
#include "printable.h"
#include "station.h"
#include "winmorvenixform.h"

// A port the file doesn't name returns an empty error with the record untouched; a failed apply is
// printed here and its text also returned to the hook's caller.
void EditFromSettingsFile(TFormServices& services, std::shared_ptr<const TSettingsFile> file) {
    services.EditRegistered = [file](TMorvenix& record) {
        const std::string port = record.Port ? record.Port->Name() : "";
        std::string error;
        if (!file->Names(port) || ApplySettingsFile(*file, port, record, error)) return error;
        std::fprintf(stderr, "%s: %s\n", ProgramName(), Printable(error).c_str());
        return error;
    };
}

// The slot is the number after the three-letter prefix, so "COM12" checks Current[12]; "all" has
// no number and must be skipped before std::stoi, which would throw.
void ReportUnansweredSections(TWinMorvenixForm& form, std::shared_ptr<const TSettingsFile> file) {
    QObject::connect(&form, &TWinMorvenixForm::SearchEnded, &form, [&form, file] {
        for (const TSettingsFile::TSection& section : file->Sections) {
            if (section.Port == "all") continue;
            if (form.Station().Link.Current[std::stoi(section.Port.substr(3))].Found == 1) continue;
            std::fprintf(stderr, "%s: %s:%d: [%s]: no receiver answered on %s (yet)\n",
                         ProgramName(), Printable(file->Path).c_str(), section.Line,
                         section.Port.c_str(), section.Port.c_str());
        }
    });
}
