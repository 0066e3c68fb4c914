#include "messages/Tarn.Messages.Secrets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Each form a password takes on the command line is masked at its place and
// nowhere else, whatever else holds the same letters.
TEST(Secrets, ArgumentsAreMaskedWherePasswordsStand) {
  struct TCase {
    std::vector<std::string> Arguments;
    std::vector<std::string> Expected;
  };
  const TCase CASES[] = {
      {{"d", "/USERNAME", "u", "/PASSWORD", "t5", "/data/t5/sub"},
       {"d", "/USERNAME", "u", "/PASSWORD", "********", "/data/t5/sub"}},
      {{"d", "/USERNAME", "t5", "-password", "t5", "t5"}, {"d", "/USERNAME", "t5", "-password", "********", "t5"}},
      {{"d", "/PASSWORD:t5", "/t5"}, {"d", "/PASSWORD:********", "/t5"}},
      {{"d", "-EncryptedPassword=t5", "t5"}, {"d", "-EncryptedPassword=********", "t5"}},
      {{"d", "//t5:t5@host/t5", "ftp://u:t5@t5/t5:t5"}, {"d", "//t5:********@host/t5", "ftp://u:********@t5/t5:t5"}},
      {{"d", "\\\\u:pw@host\\share", "//u@host/x"}, {"d", "\\\\u:********@host\\share", "//u@host/x"}},
      // Asterisks, and a password that is a switch's name, are passwords too.
      {{"d", "/PASSWORD", "*", "/x/*"}, {"d", "/PASSWORD", "********", "/x/*"}},
      {{"d", "/PASSWORD", "/DEBUGLOG", "/DEBUGLOG"}, {"d", "/PASSWORD", "********", "/DEBUGLOG"}},
      {{"d", "//u:*@host/x"}, {"d", "//u:********@host/x"}},
      // Nothing to mask: no value, an empty one, names that only begin like the switch.
      {{"d", "/PASSWORD"}, {"d", "/PASSWORD"}},
      {{"d", "/PASSWORD:", "/PASSWORDS", "x"}, {"d", "/PASSWORD:", "/PASSWORDS", "x"}},
      // The program's name is not an argument.
      {{"/PASSWORD:x"}, {"/PASSWORD:x"}},
  };
  for (const TCase& lCase : CASES) {
    std::string lLine;
    for (const std::string& lArgument : lCase.Arguments) lLine += lArgument + " ";
    EXPECT_EQ(TSecrets::MaskedArguments(lCase.Arguments), lCase.Expected) << lLine;
    // The places are what is masked, so that the process list hides the same.
    std::vector<std::string> lHidden = lCase.Arguments;
    for (const TSecrets::TPlace& lPlace : TSecrets::FindInArguments(lCase.Arguments))
      lHidden[lPlace.Argument].replace(lPlace.Offset, lPlace.Length, TSecrets::MASK);
    EXPECT_EQ(lHidden, lCase.Expected) << lLine;
  }
}

// Messages show a password masked where they quote an argument that holds
// it beside other text, or a URL's password; a path with the same letters
// as a password given on its own stays as it is.
TEST(Secrets, MessagesAreMaskedWherePasswordsStand) {
  TSecrets::Add({"dirtally", "/USERNAME", "u", "/PASSWORD", "t5", "/PASSWORD:ab c", "-password=**", "/data/t5/sub"});
  struct TCase {
    std::string Text;
    std::string Expected;
  };
  const TCase CASES[] = {
      {"/data/t5/sub", "/data/t5/sub"},
      {"Error 3: No such file or directory: /data/t5/t5", "Error 3: No such file or directory: /data/t5/t5"},
      {"Invalid Parameter: /PASSWORD:ab c", "Invalid Parameter: /PASSWORD:********"},
      {"Invalid Parameter: -password=**", "Invalid Parameter: -password=********"},
      {"/x/**/y *", "/x/**/y *"},
      {"Error 53: at path //u:t5@host/t5", "Error 53: at path //u:********@host/t5"},
      {"smb://ann:s3@host/t5 and https://b:s4@h/", "smb://ann:********@host/t5 and https://b:********@h/"},
      {"\\\\ann:s3@host\\t5", "\\\\ann:********@host\\t5"},
  };
  for (const TCase& lCase : CASES) EXPECT_EQ(TSecrets::Mask(lCase.Text), lCase.Expected) << lCase.Text;
}
