{ The Quorvane library for Free Pascal: its two functions linked by name,
  and the same two loaded at run time. Bytes cross as PAnsiChar and
  RawByteString, never as PChar or string, which are UTF-16 in
  Delphi-Unicode mode. stdcall on Windows (where 64-bit code ignores it),
  cdecl elsewhere. }
unit QuorvaneApi;

{$mode delphiunicode}

interface

uses SysUtils, dynlibs;

const
{$ifdef windows}
  QuorvaneLibrary = 'Quorvane.dll';
{$else}
  QuorvaneLibrary = 'quorvane';  { links with -lquorvane, runs with libquorvane.so.4 }
{$endif}

function Quorvane(Data: Pointer; Length: UInt32; Prefix: PAnsiChar; Reserved: UInt32): PAnsiChar;
  {$ifdef windows}stdcall{$else}cdecl{$endif}; external QuorvaneLibrary;
function ChangFileName(ExistingPath, NewPath: PAnsiChar): Int32;
  {$ifdef windows}stdcall{$else}cdecl{$endif}; external QuorvaneLibrary;

type
  TQuorvane = function(Data: Pointer; Length: UInt32; Prefix: PAnsiChar; Reserved: UInt32): PAnsiChar;
    {$ifdef windows}stdcall{$else}cdecl{$endif};
  TChangFileName = function(ExistingPath, NewPath: PAnsiChar): Int32;
    {$ifdef windows}stdcall{$else}cdecl{$endif};

{ Loads the library at run time: 'Quorvane.dll' or 'libquorvane.so.4'.
  False when it or one of the functions is missing. }
function LoadQuorvane(const Name: string; out Lib: TLibHandle; out Q: TQuorvane;
  out M: TChangFileName): Boolean;

{ The 15 bytes of the code of Data under the six-byte head Prefix. }
function Code(Q: TQuorvane; const Data, Prefix: RawByteString): RawByteString;

implementation

function LoadQuorvane(const Name: string; out Lib: TLibHandle; out Q: TQuorvane;
  out M: TChangFileName): Boolean;
begin
  Lib := LoadLibrary(Name);
  Q := nil;
  M := nil;
  if Lib <> NilHandle then
  begin
    Q := TQuorvane(GetProcedureAddress(Lib, 'Quorvane'));
    M := TChangFileName(GetProcedureAddress(Lib, 'ChangFileName'));
  end;
  Result := Assigned(Q) and Assigned(M);
end;

function Code(Q: TQuorvane; const Data, Prefix: RawByteString): RawByteString;
begin
  if Length(Prefix) <> 6 then
    raise EArgumentException.Create('the prefix must be six bytes');
  SetLength(Result, 15);
  Move(Q(Pointer(Data), Length(Data), PAnsiChar(Prefix), 0)^, Result[1], 15);
end;

end.
