; SPDX-License-Identifier: AGPL-3.0-or-later
; The Windows installer, for every user of the machine: the VST3 bundle in Common Files\VST3, the
; CLAP plug-in in Common Files\CLAP, the factory presets in ProgramData\VST3 Presets, the licences,
; the uninstaller (and the renderer, when it was built) in Program Files. scripts/package-windows.sh
; stages the files and defines VERSION, VERSION4 (four numbers), YEAR, STAGE (the staged tree), FILES
; (its list) and OUTFILE.

; A 64-bit installer: the plug-in is 64-bit only, and the 32-bit Windows that could not use it
; refuses to start a 64-bit program at all. No file-system or registry redirection to undo.
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID /FINAL lzma

!include MUI2.nsh
!include LogicLib.nsh
!include "${FILES}"

!define PRODUCT "Ossick Veltrane"
!define PUBLISHER "Brelloc Audio"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\OssickVeltrane"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PUBLISHER}\${PRODUCT}"
RequestExecutionLevel admin
BrandingText "${PUBLISHER}"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ICON "${STAGE}/program/ossick-veltrane.ico"
!define MUI_UNICON "${STAGE}/program/ossick-veltrane.ico"
!define MUI_ABORTWARNING

; The AGPL asks nothing of someone who only uses the plug-in: the page shows it, Next goes on.
!define MUI_PAGE_HEADER_TEXT "Licence"
!define MUI_PAGE_HEADER_SUBTEXT "The terms under which ${PRODUCT} ${VERSION} is shared."
!define MUI_LICENSEPAGE_TEXT_TOP "Ossick Veltrane is free software under the GNU Affero General Public License:"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "You need not accept this licence to use the plug-in. It sets the terms for copying, changing and sharing it."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${STAGE}/program/LICENSE.txt"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (C) ${YEAR} ${PUBLISHER}, AGPL-3.0-or-later"

Function .onInit
    ; For every user: $APPDATA is then ProgramData.
    SetShellVarContext all
    SetRegView 64
FunctionEnd

; An installed version, older or the same, goes first through its own uninstaller, so a file this
; version no longer ships does not stay behind. _?= runs it in place, and ExecWait then waits for
; the real work rather than for the copy it would otherwise start from the temporary folder.
Function RemovePrevious
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\uninstall.exe"
        DetailPrint "Removing the installed version in $0"
        ExecWait '"$0\uninstall.exe" /S _?=$0' $1
        ${If} $1 != 0
            DetailPrint "Its uninstaller ended with $1; installing over what is left"
        ${EndIf}
        Delete "$0\uninstall.exe"
        RMDir "$0"
    ${EndIf}
FunctionEnd

Section "${PRODUCT}" SecMain
    SectionIn RO
    Call RemovePrevious
    !insertmacro InstallBundle
    !insertmacro InstallClap
    !insertmacro InstallPresets
    !insertmacro InstallProgram
    WriteUninstaller "$INSTDIR\uninstall.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ossick-veltrane.ico"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ; The files' size in KB, as makensis counted them for this section.
    SectionGetSize ${SecMain} $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
    SetShellVarContext all
    SetRegView 64
FunctionEnd

; Exactly the files the installer wrote, by name: a preset the user saved beside the factory ones
; stays, and a folder goes only when nothing else is left in it. Common Files\VST3 and
; ProgramData\VST3 Presets belong to every plug-in and stay.
Section "Uninstall"
    !insertmacro UninstallBundle
    !insertmacro UninstallClap
    !insertmacro UninstallPresets
    RMDir "$APPDATA\VST3 Presets\${PUBLISHER}"
    Delete "$INSTDIR\uninstall.exe"
    !insertmacro UninstallProgram
    RMDir "$PROGRAMFILES64\${PUBLISHER}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
