! check_bits DUMP: the module csvd of the installed package against the bits of csvd::svd in
! DUMP (written by csvd_refdump): every matrix with every jobu and jobvt, the stacks of the dump
! in the batched form, and info for arguments at fault and for the library's statuses. Ends with
! "N passed, N failed" and a failing exit status when a check failed.
program check_bits
  use refdump
  use check_f
  use check_d
#ifdef CSVD_LONG_DOUBLE
  use check_ld
#endif
  implicit none
  type(case_t), allocatable :: cases(:)
  type(case_t) :: c
  character(len=4096) :: path
  integer :: unit, i, j
  logical :: done

  call get_command_argument(1, path)
  open (newunit=unit, file=trim(path), status='old', action='read')
  allocate (cases(0))
  do
    call read_case(unit, c, done)
    if (done) exit
    cases = [cases, c]
  end do
  close (unit)
  call check(size(cases) > 0, 'the dump has matrices')

  do i = 1, size(cases)
    call run_f(cases(i))
    call run_d(cases(i))
#ifdef CSVD_LONG_DOUBLE
    call run_ld(cases(i))
#endif
  end do
  ! The groups of several matrices, each as one stack.
  i = 1
  do while (i <= size(cases))
    j = i
    do while (j < size(cases))
      if (cases(j + 1)%group /= cases(i)%group) exit
      j = j + 1
    end do
    if (j > i) then
      call run_pages_f(cases(i:j))
      call run_pages_d(cases(i:j))
#ifdef CSVD_LONG_DOUBLE
      call run_pages_ld(cases(i:j))
#endif
    end if
    i = j + 1
  end do
  call run_info_f()
  call run_info_d()
#ifdef CSVD_LONG_DOUBLE
  call run_info_ld()
#endif

  print '(a, i0, a, i0, a)', 'fortran: ', passed, ' passed, ', failed, ' failed'
  if (failed > 0) error stop 1
end program check_bits
