SELECT  
      ssz, temp_hi , temp_lo, city 
FROM 
      teszt
WHERE
      city=:s_city;
