{ The worked example from Free Pascal. Prints 654321792703274.

  Build and run (Debian: fp-compiler, fp-units-rtl), with QuorvaneLib.pas
  beside this file:
      fpc hello.pas && ./hello
  Give the library's full path as the argument where the system would not
  find it (see QuorvaneLib.pas). }
program hello;

{$mode objfpc}{$H+}

uses QuorvaneLib;

var
  Problem: string;
begin
  Problem := LoadQuorvane(ParamStr(1));
  if Problem <> '' then
  begin
    WriteLn(StdErr, Problem);
    Halt(1);
  end;
  WriteLn(Code('123456789012345', '654321'));
end.
