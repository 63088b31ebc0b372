SELECT :été, :日, :x$y FROM t
