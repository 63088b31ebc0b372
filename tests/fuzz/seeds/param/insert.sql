insert into teszt
  (temp_lo, temp_hi)
values
  (:temp_lo, :temp_hi)
