// The computation job that psrun_bench and core_bench run.
#pragma once
#include <string>

// One round of every kind of work; the job runs `scale` rounds.
inline const char* const kComputationRound = R"PS(
/acc 0 def
1 1 300000 { 1000 mod dup mul acc add 1000003 mod /acc exch def } for
(arith ) print acc =
(fib ) print 20 fib =
/d 400 dict def
0 1 399 { dup 8 string cvs cvn exch d 3 1 roll put } for
/sum 0 def
1 1 200 { pop 0 1 399 { 8 string cvs cvn d exch get sum add /sum exch def } for } for
(dict ) print sum =
/s 1000 string def
/a 1000 array def
1 1 300 { pop
  0 1 999 { dup 256 mod s 3 1 roll put } for
  0 1 999 { dup a exch 3 -1 roll put } for
  s 10 100 getinterval pop
  a 500 200 getinterval aload length pop
  clear
} for
(strings ) print s 999 get = (arrays ) print a 999 get =
1 1 3000 { pop save /t 50 dict def 0 1 49 { t exch dup put } for 200 string pop restore } for
(save ) print userdict /t known =
)PS";

// The definition of fib goes in once, ahead of the rounds, because each round calls it. Below 2 it
// leaves its argument as the result, otherwise it adds two smaller calls, so 20 fib prints 6765.
inline std::string ComputationJob(int scale) {
  std::string job = "/fib { dup 2 lt { } { dup 1 sub fib exch 2 sub fib add } ifelse } def\n";
  // With a scale of 0 or less no round is added, and the job defines fib but prints nothing.
  for (int i = 0; i < scale; ++i) job += kComputationRound;
  return job;
}
