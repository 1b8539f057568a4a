{ A Free Pascal host of the installed library, compiled in Delphi-Unicode
  mode (string is UTF-16): derives the worked codes and one whose head holds
  a NUL, and moves files, taking the reason from the C library's errno;
  once through the functions linked by name, once through those loaded at
  run time. }
program consumer;

{$mode delphiunicode}

uses {$ifdef unix}cwstring, initc,{$endif} SysUtils, dynlibs, QuorvaneApi;

const
  ENOENT = 2;  { Linux }

var
  Failures: Integer = 0;

procedure Check(Ok: Boolean; const What: string);
begin
  if Ok then
    WriteLn('ok: ', What)
  else
  begin
    WriteLn('FAIL: ', What);
    Inc(Failures);
  end;
end;

function Bytes(const Values: array of Byte): AnsiString;
var
  I: Integer;
begin
  SetLength(Result, Length(Values));
  for I := 0 to High(Values) do
    Result[I + 1] := AnsiChar(Values[I]);
end;

function Repeated(C: AnsiChar; Count: Integer): AnsiString;
var
  I: Integer;
begin
  SetLength(Result, Count);
  for I := 1 to Count do
    Result[I] := C;
end;

function Printable(const S: RawByteString): string;
var
  C: AnsiChar;
begin
  Result := '';
  for C in S do
    if (C >= ' ') and (C <= '~') then
      Result := Result + WideChar(C)
    else
      Result := Result + '\x' + string(HexStr(Ord(C), 2));
end;

function ReadAll(const Path: string): RawByteString;
var
  F: File;
begin
  AssignFile(F, Path);
  Reset(F, 1);
  SetLength(Result, FileSize(F));
  if Length(Result) > 0 then
    BlockRead(F, Result[1], Length(Result));
  CloseFile(F);
end;

procedure WriteAll(const Path: string; const Content: RawByteString);
var
  F: File;
begin
  AssignFile(F, Path);
  Rewrite(F, 1);
  BlockWrite(F, Content[1], Length(Content));
  CloseFile(F);
end;

procedure CheckCode(const Route: string; Q: TQuorvane; const Data, Prefix, Want: RawByteString);
var
  Got: RawByteString;
begin
  Got := Code(Q, Data, Prefix);
  Check(Got = Want, Route + ': code of ' + string(IntToStr(Length(Data))) + ' bytes under ' +
    Printable(Prefix) + ' = ' + Printable(Got));
end;

{ Moves Source to Dest; the C library's errno afterwards. }
function MoveFile(M: TChangFileName; const Source, Dest: string): Integer;
begin
  M(PAnsiChar(UTF8Encode(Source)), PAnsiChar(UTF8Encode(Dest)));
  Result := cerrno;
end;

procedure RunChecks(const Route: string; Q: TQuorvane; M: TChangFileName);
const
  Content: RawByteString = 'moved by a Pascal host'#10;
  Digits: RawByteString = '792703274';
var
  Head, Want: AnsiString;
  Dir, Source, Dest: string;
begin
  CheckCode(Route, Q, '123456789012345', '654321', '654321792703274');
  CheckCode(Route, Q, '110101000000000', '110101', '110101601951510');
  CheckCode(Route, Q, Repeated('A', 55), '123456', '123456824557227');
  CheckCode(Route, Q, Repeated('B', 56), '123456', '123456154050045');
  CheckCode(Route, Q, Repeated('E', 65), '999999', '999999185438804');
  CheckCode(Route, Q, '', '000000', '000000321102542');
  Head := Bytes([Ord('a'), Ord('b'), 0, Ord('d'), Ord('e'), $FF]);
  { Head + Digits would convert through UTF-16 in this mode. }
  Want := Head;
  SetLength(Want, 15);
  System.Move(Digits[1], Want[7], 9);
  CheckCode(Route, Q, '123456789012345', Head, Want);

  Dir := string(GetTempDir) + 'quorvane-pascal-' + string(IntToStr(GetProcessID));
  Check(ForceDirectories(Dir), Route + ': temporary folder ' + Dir);
  Source := Dir + '/Quelle-' + #$00FC + '.txt';
  Dest := Dir + '/Ziel-' + #$00E9 + '.txt';
  WriteAll(Source, Content);
  Check(MoveFile(M, Source, Dest) = 0, Route + ': move: errno 0');
  Check(FileExists(Dest) and (ReadAll(Dest) = Content), Route + ': move: the destination holds the content');
  Check(not FileExists(Source), Route + ': move: the source is gone');
  Check(MoveFile(M, Source, Dest) = ENOENT, Route + ': missing source: errno ENOENT');
  Check(ReadAll(Dest) = Content, Route + ': missing source: the destination stays');
  Check((MoveFile(M, Dest, Source) = 0) and FileExists(Source) and not FileExists(Dest),
    Route + ': move back after a failure: errno 0');
  DeleteFile(Source);
  RemoveDir(Dir);
end;

var
  Lib: TLibHandle;
  LoadedQuorvane: TQuorvane;
  LoadedMove: TChangFileName;
begin
  { File names are UTF-8 here, as MoveFile passes them, whatever the locale. }
  SetMultiByteFileSystemCodePage(CP_UTF8);
  RunChecks('linked', @Quorvane, @ChangFileName);
  Check(LoadQuorvane('libquorvane.so.4', Lib, LoadedQuorvane, LoadedMove), 'LoadLibrary(''libquorvane.so.4'')');
  if Assigned(LoadedQuorvane) and Assigned(LoadedMove) then
    RunChecks('loaded', LoadedQuorvane, LoadedMove);
  if Lib <> NilHandle then
    UnloadLibrary(Lib);
  if Failures <> 0 then
    Halt(1);
end.
