@echo off
rem The recovery run in one step, for a device that an interrupted run left
rem prepared: Quennwick with /force and /reboot y, the radio model, and
rem Windows' own RUNDLL32.EXE, which ends at once, as the configuration
rem manager. Its exit code is Quennwick's.
rem   Recover.cmd ADDRESS OEM20^|OEM22
setlocal
if "%~2"=="" (
  echo Usage: Recover.cmd ADDRESS OEM20^|OEM22
  echo For example: Recover.cmd 192.0.2.10 OEM22
  exit /b -1
)
"%~dp0Quennwick.exe" /force /reboot y /device "%~2" /ip "%~1" "%SystemRoot%\System32\rundll32.exe"
set "code=%ERRORLEVEL%"
echo.
if "%code%"=="0" (
  echo Exit code 0: the recovery ran to its end. The device is restored if every restore reply above reads "<<< %%R1P,0,0:0" and "Deactivating SERVICE mode" is among the lines.
) else (
  echo Exit code %code%: the recovery failed, and the device may still be prepared. The error line above says why; run Recover.cmd again once the device answers.
)
exit /b %code%
