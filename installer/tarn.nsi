; Tarn's setup program: the 64-bit Tarn.ax and TarnMF.dll into the 64-bit
; Program Files folder and the 32-bit ones into the 32-bit one, each
; registered with the regsvr32 of its bitness (a 32-bit Windows gets the
; 32-bit ones only), an entry in the list of installed programs and an
; uninstaller that takes back exactly what setup made.
;
; makensis -DVERSION=1.2.3.4 -DOUTFILE=... -DTARN_AX_64=... -DTARNMF_64=...
;          -DTARN_AX_32=... -DTARNMF_32=... tarn.nsi
;
; Exit status: 0 done, 1 cancelled, 2 failed with nothing left behind (a
; folder or the registry that cannot be written, a module in use in silent
; mode), 3010 done but a module in use is removed at the next restart.

Unicode true
ManifestSupportedOS all
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh

!define PRODUCT "Tarn"
!define PUBLISHER "Tarn project"
!define FOLDER "Tarn"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarn"
!define EXIT_FAILED 2
!define EXIT_RESTART_NEEDED 3010

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) ${PUBLISHER}. All rights reserved."

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; What this run of setup made, so that a failure can take it back.
Var Folder64
Var Folder32
Var Made64
Var Made32
Var Registered
Var MadeKey

; --- Shared by setup and the uninstaller -------------------------------------

; The folders: on a 64-bit Windows one of each bitness, on a 32-bit one the
; 32-bit folder alone ($Folder64 stays empty).
!macro TarnFolders UN
Function ${UN}TarnFolders
    StrCpy $Folder64 ""
    StrCpy $Folder32 "$PROGRAMFILES32\${FOLDER}"
    ${If} ${RunningX64}
        StrCpy $Folder64 "$PROGRAMFILES64\${FOLDER}"
        SetRegView 64
        StrCpy $INSTDIR $Folder64
    ${Else}
        StrCpy $INSTDIR $Folder32
    ${EndIf}
FunctionEnd
!macroend
!insertmacro TarnFolders ""
!insertmacro TarnFolders "un."

; Regsvr32 BITS ARGUMENTS FILE: runs the regsvr32 of BITS (64: System32 with
; the file system redirection off, 32: the one a 32-bit process sees in its
; system folder, SysWOW64 on a 64-bit Windows); $0 is its exit status.
!macro Regsvr32 BITS ARGUMENTS FILE
    ClearErrors
    ${If} ${BITS} == 64
        ${DisableX64FSRedirection}
        ExecWait '"$SYSDIR\regsvr32.exe" /s ${ARGUMENTS} "${FILE}"' $0
        ${EnableX64FSRedirection}
    ${Else}
        ExecWait '"$SYSDIR\regsvr32.exe" /s ${ARGUMENTS} "${FILE}"' $0
    ${EndIf}
    ${If} ${Errors}
        StrCpy $0 -1
    ${EndIf}
!macroend

; --- Setup -------------------------------------------------------------------

Function .onInit
    Call TarnFolders
    StrCpy $Made64 0
    StrCpy $Made32 0
    StrCpy $Registered ""
    StrCpy $MadeKey 0
FunctionEnd

; Fail MESSAGE: takes back what this run made, says why and ends setup with
; EXIT_FAILED.
!macro Fail MESSAGE
    DetailPrint "${MESSAGE}"
    Call TakeBack
    MessageBox MB_OK|MB_ICONSTOP "${MESSAGE}$\r$\n$\r$\nNothing was installed." /SD IDOK
    SetErrorLevel ${EXIT_FAILED}
    Abort
!macroend

; Unregisters what this run registered, removes the files and folders it
; made and its entry.
Function TakeBack
    ${If} $Registered != ""
        ${If} $Folder64 != ""
            !insertmacro Regsvr32 64 /u "$Folder64\TarnMF.dll"
            !insertmacro Regsvr32 64 /u "$Folder64\Tarn.ax"
        ${EndIf}
        !insertmacro Regsvr32 32 /u "$Folder32\TarnMF.dll"
        !insertmacro Regsvr32 32 /u "$Folder32\Tarn.ax"
    ${EndIf}
    ${If} $MadeKey == 1
        DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ${EndIf}
    ${If} $Folder64 != ""
        Delete "$Folder64\Tarn.ax"
        Delete "$Folder64\TarnMF.dll"
        Delete "$Folder64\${UNINSTALLER}"
    ${EndIf}
    Delete "$Folder32\Tarn.ax"
    Delete "$Folder32\TarnMF.dll"
    ; A folder that is the current one cannot be removed.
    SetOutPath $TEMP
    ${If} $Made64 == 1
        RMDir $Folder64
    ${EndIf}
    ${If} $Made32 == 1
        RMDir $Folder32
    ${EndIf}
FunctionEnd

; WaitUntilFree FILE: a module that a running program has loaded cannot be
; replaced. The user is asked to close the program; in silent mode setup
; ends before changing anything.
!macro WaitUntilFree FILE
    ${If} ${FileExists} "${FILE}"
        ${Do}
            ClearErrors
            FileOpen $1 "${FILE}" a
            ${IfNot} ${Errors}
                FileClose $1
                ${Break}
            ${EndIf}
            MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
                "${FILE} is in use by a running program.$\r$\n$\r$\nClose the player that uses it and click Retry, or Cancel to leave ${PRODUCT} as it is." \
                /SD IDCANCEL IDRETRY +3
            SetErrorLevel ${EXIT_FAILED}
            Abort "${FILE} is in use by a running program; nothing was changed."
        ${Loop}
    ${EndIf}
!macroend

; MakeFolder FOLDER FLAG: creates FOLDER, setting FLAG to 1 when it was not there.
!macro MakeFolder FOLDER FLAG
    ${IfNot} ${FileExists} "${FOLDER}\*.*"
        ClearErrors
        CreateDirectory "${FOLDER}"
        ${If} ${Errors}
        ${OrIfNot} ${FileExists} "${FOLDER}\*.*"
            !insertmacro Fail "Setup cannot create the folder ${FOLDER}."
        ${EndIf}
        StrCpy ${FLAG} 1
    ${EndIf}
!macroend

; PutModule SOURCE FOLDER NAME
!macro PutModule SOURCE FOLDER NAME
    SetOutPath "${FOLDER}"
    ClearErrors
    File "/oname=${NAME}" "${SOURCE}"
    ${If} ${Errors}
        !insertmacro Fail "Setup cannot write ${FOLDER}\${NAME}."
    ${EndIf}
!macroend

; Register BITS FILE
!macro Register BITS FILE
    StrCpy $Registered 1
    !insertmacro Regsvr32 ${BITS} "" "${FILE}"
    ${If} $0 != 0
        !insertmacro Fail "${FILE} could not be registered (regsvr32 exit status $0)."
    ${EndIf}
!macroend

; WriteEntry TYPE NAME VALUE: one value of the entry in the list of installed programs.
!macro WriteEntry TYPE NAME VALUE
    ClearErrors
    WriteReg${TYPE} HKLM "${UNINSTALL_KEY}" "${NAME}" `${VALUE}`
    ${If} ${Errors}
        !insertmacro Fail "Setup cannot write the registry key HKLM\${UNINSTALL_KEY}."
    ${EndIf}
!macroend

; A previous installation (of this version or an older one) is removed by
; its own uninstaller first, so that its registrations and entry are not
; left beside the new ones. It runs in place (_?=) so that ExecWait waits
; for it.
Function RemovePrevious
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $1 == ""
    ${OrIfNot} ${FileExists} "$1\${UNINSTALLER}"
        Return
    ${EndIf}
    DetailPrint "Removing the installed ${PRODUCT} first"
    ClearErrors
    ExecWait '"$1\${UNINSTALLER}" /S _?=$1' $0
    ${If} ${Errors}
    ${OrIf} $0 != 0
        SetErrorLevel ${EXIT_FAILED}
        MessageBox MB_OK|MB_ICONSTOP "The installed ${PRODUCT} could not be removed (exit status $0).$\r$\n$\r$\nNothing was changed." /SD IDOK
        Abort
    ${EndIf}
    ; Running in place, the uninstaller leaves itself and its folder.
    Delete "$1\${UNINSTALLER}"
    RMDir "$1"
FunctionEnd

Section "${PRODUCT}"
    ${If} $Folder64 != ""
        !insertmacro WaitUntilFree "$Folder64\Tarn.ax"
        !insertmacro WaitUntilFree "$Folder64\TarnMF.dll"
    ${EndIf}
    !insertmacro WaitUntilFree "$Folder32\Tarn.ax"
    !insertmacro WaitUntilFree "$Folder32\TarnMF.dll"
    Call RemovePrevious

    ${If} $Folder64 != ""
        !insertmacro MakeFolder $Folder64 $Made64
    ${EndIf}
    !insertmacro MakeFolder $Folder32 $Made32
    ${If} $Folder64 != ""
        !insertmacro PutModule "${TARN_AX_64}" $Folder64 Tarn.ax
        !insertmacro PutModule "${TARNMF_64}" $Folder64 TarnMF.dll
    ${EndIf}
    !insertmacro PutModule "${TARN_AX_32}" $Folder32 Tarn.ax
    !insertmacro PutModule "${TARNMF_32}" $Folder32 TarnMF.dll

    ${If} $Folder64 != ""
        !insertmacro Register 64 "$Folder64\Tarn.ax"
        !insertmacro Register 64 "$Folder64\TarnMF.dll"
    ${EndIf}
    !insertmacro Register 32 "$Folder32\Tarn.ax"
    !insertmacro Register 32 "$Folder32\TarnMF.dll"

    ClearErrors
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    ${If} ${Errors}
        !insertmacro Fail "Setup cannot write $INSTDIR\${UNINSTALLER}."
    ${EndIf}

    StrCpy $MadeKey 1
    !insertmacro WriteEntry Str "DisplayName" "${PRODUCT} ${VERSION}"
    !insertmacro WriteEntry Str "DisplayVersion" "${VERSION}"
    !insertmacro WriteEntry Str "Publisher" "${PUBLISHER}"
    !insertmacro WriteEntry Str "InstallLocation" "$INSTDIR"
    !insertmacro WriteEntry Str "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    !insertmacro WriteEntry Str "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    !insertmacro WriteEntry DWORD "NoModify" 1
    !insertmacro WriteEntry DWORD "NoRepair" 1
    ; In KiB, both folders together.
    ${GetSize} "$Folder32" "/S=0K" $2 $3 $4
    ${If} $Folder64 != ""
        ${GetSize} "$Folder64" "/S=0K" $5 $3 $4
        IntOp $2 $2 + $5
    ${EndIf}
    !insertmacro WriteEntry DWORD "EstimatedSize" $2
SectionEnd

; --- The uninstaller ---------------------------------------------------------

Function un.onInit
    Call un.TarnFolders
FunctionEnd

; Unregister BITS FILE: a module that cannot be unregistered stops the
; uninstaller before any file goes, so none is left registered without its file.
!macro Unregister BITS FILE
    ${If} ${FileExists} "${FILE}"
        !insertmacro Regsvr32 ${BITS} /u "${FILE}"
        ${If} $0 != 0
            SetErrorLevel ${EXIT_FAILED}
            MessageBox MB_OK|MB_ICONSTOP "${FILE} could not be unregistered (regsvr32 exit status $0)." /SD IDOK
            Abort
        ${EndIf}
    ${EndIf}
!macroend

Section "Uninstall"
    ${If} $Folder64 != ""
        !insertmacro Unregister 64 "$Folder64\TarnMF.dll"
        !insertmacro Unregister 64 "$Folder64\Tarn.ax"
    ${EndIf}
    !insertmacro Unregister 32 "$Folder32\TarnMF.dll"
    !insertmacro Unregister 32 "$Folder32\Tarn.ax"

    ; A module a running program still holds goes at the next restart.
    ${If} $Folder64 != ""
        Delete /REBOOTOK "$Folder64\Tarn.ax"
        Delete /REBOOTOK "$Folder64\TarnMF.dll"
    ${EndIf}
    Delete /REBOOTOK "$Folder32\Tarn.ax"
    Delete /REBOOTOK "$Folder32\TarnMF.dll"
    Delete "$INSTDIR\${UNINSTALLER}"
    SetOutPath $TEMP
    ; A folder goes at the restart only after its files; the uninstaller run
    ; in place (_?=) by a new setup leaves its own folder to that setup.
    ${If} ${RebootFlag}
        ${If} $Folder64 != ""
            RMDir /REBOOTOK $Folder64
        ${EndIf}
        RMDir /REBOOTOK $Folder32
    ${Else}
        ${If} $Folder64 != ""
            RMDir $Folder64
        ${EndIf}
        RMDir $Folder32
    ${EndIf}
    DeleteRegKey HKLM "${UNINSTALL_KEY}"

    ${If} ${RebootFlag}
        SetErrorLevel ${EXIT_RESTART_NEEDED}
        MessageBox MB_YESNO|MB_ICONQUESTION \
            "A program still uses ${PRODUCT}: its files are removed when Windows restarts.$\r$\n$\r$\nRestart now?" \
            /SD IDNO IDNO +2
        Reboot
    ${EndIf}
SectionEnd
