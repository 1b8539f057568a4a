{ The Quorvane library for Free Pascal, loaded at run time.

  How the library is found: LoadQuorvane('') asks for Quorvane.dll on
  Windows (the folder of the program first, then the system folders and
  PATH) and libquorvane.so.4 on Linux (the folders of LD_LIBRARY_PATH and
  /etc/ld.so.conf; LD_LIBRARY_PATH=PREFIX/lib for another prefix). A full
  path may be given instead. A 32-bit program needs the 32-bit DLL, a
  64-bit one the 64-bit DLL. }
unit QuorvaneLib;

{$mode objfpc}{$H+}

interface

uses SysUtils, dynlibs;

type
  { stdcall on 32-bit Windows; elsewhere the one C convention. }
  TQuorvane = function(Data: Pointer; Length: UInt32; Prefix: PAnsiChar;
    Reserved: UInt32): PAnsiChar; {$ifdef windows}stdcall{$else}cdecl{$endif};
  TChangFileName = function(ExistingPath, NewPath: PAnsiChar): Int32;
    {$ifdef windows}stdcall{$else}cdecl{$endif};

var
  Quorvane: TQuorvane = nil;
  ChangFileName: TChangFileName = nil;

{ Loads the library (Name, or the platform's name when it is empty) and
  both functions. Returns '' when loaded, else what went wrong. }
function LoadQuorvane(const Name: string): string;

{ The 15 bytes of the code of Data under the six-byte head Prefix. Byte
  strings are RawByteString: never pass UTF-16 text. }
function Code(const Data, Prefix: RawByteString): RawByteString;

implementation

var
  Lib: TLibHandle = NilHandle;

function LoadQuorvane(const Name: string): string;
var
  FileName: string;
begin
  FileName := Name;
  if FileName = '' then
    FileName := {$ifdef windows}'Quorvane.dll'{$else}'libquorvane.so.4'{$endif};
  Lib := LoadLibrary(FileName);
  if Lib = NilHandle then
    Exit('cannot load ' + FileName + ': ' + GetLoadErrorStr);
  Quorvane := TQuorvane(GetProcedureAddress(Lib, 'Quorvane'));
  ChangFileName := TChangFileName(GetProcedureAddress(Lib, 'ChangFileName'));
  if not Assigned(Quorvane) or not Assigned(ChangFileName) then
    Exit(FileName + ' lacks a function of the Quorvane library');
  Result := '';
end;

function Code(const Data, Prefix: RawByteString): RawByteString;
begin
  if Length(Prefix) <> 6 then
    raise EArgumentException.Create('the prefix must be six bytes');
  { The result is the library's buffer for this thread: copy it out. }
  SetLength(Result, 15);
  Move(Quorvane(Pointer(Data), Length(Data), PAnsiChar(Prefix), 0)^, Result[1], 15);
end;

end.
